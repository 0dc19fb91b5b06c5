package com.tarnwave.kdauth;

/**
 * The native methods of libkdauth-jni.so. Texts are UTF-8 byte arrays both
 * ways; a null array is NULL. Each method that builds something throws
 * {@link KdauthException} with the last error its library call left, read in
 * the same native call.
 */
final class KdauthNative {
    static {
        // The JNI library needs the kdauth library: load it first by name, so
        // that the loader finds it already loaded wherever the app's files lie.
        System.loadLibrary("brindel-tarnwave-auth-session");
        System.loadLibrary("kdauth-jni");
    }

    private KdauthNative() {
    }

    static native byte[] version();

    static native int abiVersion();

    static native int selftest();

    static native boolean isValidGuid(byte[] guid);

    static native byte[] claimsJson(byte[] jwt, long now);

    static native Claims claims(byte[] jwt, long now);

    static native byte[] sessionPolicyJson(byte[] jwt, long now, byte[] distBase, byte[] hubBase);

    static native SessionPolicy sessionPolicy(byte[] jwt, long now, byte[] distBase, byte[] hubBase);

    static native byte[] extractToken(byte[] text);

    static native byte[] cookieValue(byte[] jwt);

    static native byte[] loginRequestJson(byte[] base, byte[] email, char[] password);

    static native LoginRequest loginRequest(byte[] base, byte[] email, char[] password);

    static native byte[] webLoginUrl(byte[] base, byte[] redirect);
}
