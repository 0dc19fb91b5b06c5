package com.tarnwave.kdauth;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

import java.util.Arrays;

/**
 * The session token library for Java and Kotlin: typed results, refusals as
 * {@link KdauthException}, the library's texts unchanged in the {@code ...Json}
 * forms. Every method may run on any thread; none keeps state between calls.
 *
 * <p>WARNING: claims and policies are decoded WITHOUT any signature check.
 * Use them for UI decisions only; the server stays the authority.
 *
 * <p>Texts. A {@code null} argument is what the C header calls NULL, with the
 * meaning each method gives. A text that holds U+0000 or a lone surrogate
 * cannot cross as UTF-8 unchanged: it is refused with an
 * {@link IllegalArgumentException} ({@link #isValidGuid} answers false).
 *
 * <p>Refusals. Each method's {@code @throws} names the codes of the texts its
 * export writes. Any method that throws may also throw
 * {@link KdauthException.Code#NOT_BUILT} (out of memory), and
 * {@link KdauthException.Code#UNKNOWN} for a text that this package does not
 * know, which only a newer library writes.
 */
public final class Kdauth {
    private Kdauth() {
    }

    /** The library's version text, "1.0.0". */
    @NonNull
    public static String version() {
        return Text.of(KdauthNative.version());
    }

    /** The library's ABI number, 1. */
    public static int abiVersion() {
        return KdauthNative.abiVersion();
    }

    /**
     * Runs the library's built-in end-to-end check: 0 when it passes, else
     * the number of the failed step (1, 3, 4 or 5).
     */
    public static int selftest() {
        return KdauthNative.selftest();
    }

    /** Whether the text is a GUID in the 8-4-4-4-12 form; false for null. */
    public static boolean isValidGuid(@Nullable String guid) {
        byte[] b;
        try {
            b = Text.utf8("guid", guid);
        } catch (IllegalArgumentException e) {
            return false;
        }
        return b != null && KdauthNative.isValidGuid(b);
    }

    /**
     * The claims of a token, WITHOUT any signature check.
     *
     * @param token the token; null is a malformed token
     * @param now the current time in Unix seconds; 0 or less: nothing counts as expired
     * @throws KdauthException MALFORMED_JWT, INVALID_PAYLOAD_BASE64URL or PAYLOAD_NOT_JSON_OBJECT
     */
    @NonNull
    public static Claims parseClaims(@Nullable String token, long now) {
        return KdauthNative.claims(Text.utf8("token", token), now);
    }

    /** The claims document's text, as {@link #parseClaims} reads it. */
    @NonNull
    public static String parseClaimsJson(@Nullable String token, long now) {
        return Text.of(KdauthNative.claimsJson(Text.utf8("token", token), now));
    }

    /**
     * The session policy of a token: a guest policy for a missing, malformed
     * or expired token or one whose subject is no GUID (never a refusal).
     *
     * @param token the token; null means no token (guest)
     * @param distBase base of the user feed URL; null or "" selects the built-in default
     * @param hubBase base of the API URLs; null or "" selects the built-in default
     * @throws KdauthException NOT_BUILT: a base that is not valid UTF-8, or out of memory
     */
    @NonNull
    public static SessionPolicy sessionPolicy(@Nullable String token, long now, @Nullable String distBase,
                                              @Nullable String hubBase) {
        return KdauthNative.sessionPolicy(Text.utf8("token", token), now, Text.utf8("distBase", distBase),
                Text.utf8("hubBase", hubBase));
    }

    /** {@link #sessionPolicy(String, long, String, String)} with the built-in bases. */
    @NonNull
    public static SessionPolicy sessionPolicy(@Nullable String token, long now) {
        return sessionPolicy(token, now, null, null);
    }

    /** The session policy document's text, as {@link #sessionPolicy} reads it. */
    @NonNull
    public static String sessionPolicyJson(@Nullable String token, long now, @Nullable String distBase,
                                           @Nullable String hubBase) {
        return Text.of(KdauthNative.sessionPolicyJson(Text.utf8("token", token), now,
                Text.utf8("distBase", distBase), Text.utf8("hubBase", hubBase)));
    }

    /**
     * The token of a cookie header or URL ("qd_token=" anywhere, then
     * "token="), or null when there is none. Take it only from text you trust.
     */
    @Nullable
    public static String extractToken(@Nullable String headerOrUrl) {
        return Text.of(KdauthNative.extractToken(Text.utf8("headerOrUrl", headerOrUrl)));
    }

    /**
     * The cookie value "qd_token=&lt;token&gt;".
     *
     * @throws KdauthException INVALID_JWT for a token (or null) without token shape
     */
    @NonNull
    public static String buildCookieValue(@Nullable String token) {
        return Text.of(KdauthNative.cookieValue(Text.utf8("token", token)));
    }

    /**
     * The e-mail/password sign-in request. The password array is overwritten
     * with zeros before this method returns or throws, as is every native copy.
     *
     * @param base the authentication service, http:// or https://
     * @param email must hold '@' and be at least 3 bytes
     * @param password must not be null or empty
     * @throws KdauthException INVALID_AUTH_BASE_URL, INVALID_EMAIL or EMPTY_PASSWORD (checked in that order)
     */
    @NonNull
    public static LoginRequest buildLoginRequest(@Nullable String base, @Nullable String email,
                                                 @Nullable char[] password) {
        try {
            Text.checkPassword(password);
            return KdauthNative.loginRequest(Text.utf8("base", base), Text.utf8("email", email), password);
        } finally {
            if (password != null) Arrays.fill(password, '\0');
        }
    }

    /**
     * The login request document's text, as {@link #buildLoginRequest} reads
     * it; it holds the password. The array is overwritten as there.
     */
    @NonNull
    public static String buildLoginRequestJson(@Nullable String base, @Nullable String email,
                                               @Nullable char[] password) {
        try {
            Text.checkPassword(password);
            return Text.of(KdauthNative.loginRequestJson(Text.utf8("base", base), Text.utf8("email", email),
                    password));
        } finally {
            if (password != null) Arrays.fill(password, '\0');
        }
    }

    /**
     * The URL to open in a browser: &lt;base&gt;/login, with
     * ?redirect=&lt;percent-encoded redirect&gt; unless the redirect is null or "".
     *
     * @throws KdauthException INVALID_AUTH_BASE_URL
     */
    @NonNull
    public static String buildWebLoginUrl(@Nullable String base, @Nullable String redirect) {
        return Text.of(KdauthNative.webLoginUrl(Text.utf8("base", base), Text.utf8("redirect", redirect)));
    }
}
