package com.tarnwave.kdauth;

import androidx.annotation.NonNull;

import java.util.Arrays;

/**
 * The e-mail/password sign-in request to perform with the app's own HTTP
 * client: send {@link #getBody()} to {@link #getUrl()} with {@link #getMethod()}
 * and the content type {@link #getContentType()} (in Kotlin {@code body},
 * {@code url}, {@code method}, {@code contentType}). The library sends nothing.
 *
 * <p>The body holds the password in the clear: send it, then drop the
 * object; never log it ({@link #toString()} leaves the body out). Immutable.
 */
public final class LoginRequest {
    private final String method;
    private final String url;
    private final String contentType;
    private final String body;

    /** Made by the JNI glue from the document's four texts, packed into one array (Text.unpack). */
    LoginRequest(byte[] texts) {
        String[] t = Text.unpack(texts, 4);
        this.method = t[0];
        this.url = t[1];
        this.contentType = t[2];
        this.body = t[3];
        // the array holds the password in UTF-8: only the body keeps it now
        Arrays.fill(texts, (byte) 0);
    }

    /** "POST". */
    @NonNull
    public String getMethod() {
        return method;
    }

    /** &lt;base&gt;/api/login. */
    @NonNull
    public String getUrl() {
        return url;
    }

    /** "application/json". */
    @NonNull
    public String getContentType() {
        return contentType;
    }

    /** The JSON text {"email":...,"password":...} to send as the request body. */
    @NonNull
    public String getBody() {
        return body;
    }

    @NonNull
    @Override
    public String toString() {
        return "LoginRequest{method=" + method + ", url=" + url + ", contentType=" + contentType
                + ", body=<" + body.length() + " chars, not shown>}";
    }
}
