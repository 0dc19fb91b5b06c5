package com.tarnwave.kdauth;

import androidx.annotation.NonNull;

/**
 * A refusal of the library: {@link #getMessage()} is the library's own text
 * (for example {@code "malformed jwt"}), {@link #getCode()} a stable code to
 * branch on. The text was read in the same native call that failed, on the
 * same thread, so it always belongs to this call. A text that this package
 * does not know (a newer library's) is {@link Code#UNKNOWN}, still with the
 * library's text as the message; only {@link Code#NOT_BUILT} has a message of
 * this package's own.
 */
public final class KdauthException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** Why the library refused. {@link #getValue()} is stable across releases. */
    public enum Code {
        // contract:begin codes (generated from contract/kdauth.json by contract/generate.py)
        /** "malformed jwt": not three non-empty segments of the token alphabet. */
        MALFORMED_JWT(1),
        /** "invalid jwt base64url payload". */
        INVALID_PAYLOAD_BASE64URL(2),
        /** "jwt payload is not json object". */
        PAYLOAD_NOT_JSON_OBJECT(3),
        /** "invalid jwt": the cookie value's token has no token shape. */
        INVALID_JWT(4),
        /** "invalid auth_base_url". */
        INVALID_AUTH_BASE_URL(5),
        /** "invalid email". */
        INVALID_EMAIL(6),
        /** "empty password". */
        EMPTY_PASSWORD(7),
        // contract:end codes
        /**
         * The result could not be built: memory ran out, or a text to write
         * (a base URL, say) is not valid UTF-8. The library has no text for
         * this; the message says so in English.
         */
        NOT_BUILT(8),
        /**
         * The library refused with a text that this package does not know:
         * a newer library than the package was made for. The message is the
         * library's text as it is. Branch on the codes above; treat this one
         * as a refusal of the input.
         */
        UNKNOWN(9);

        private final int value;

        Code(int value) {
            this.value = value;
        }

        /** The stable number of this code (1 to 9). */
        public int getValue() {
            return value;
        }

        /** The code of that number; UNKNOWN for a number that is none. */
        static Code of(int value) {
            for (Code c : values()) {
                if (c.value == value) return c;
            }
            return UNKNOWN;
        }
    }

    private final Code code;

    /** Made by the JNI glue: the code and the library's text in UTF-8. */
    KdauthException(int code, byte[] message) {
        super(Text.of(message));
        this.code = Code.of(code);
    }

    /** Why the library refused. */
    @NonNull
    public Code getCode() {
        return code;
    }

    /** The library's text, never null. */
    @NonNull
    @Override
    public String getMessage() {
        return super.getMessage();
    }
}
