package com.tarnwave.kdauth;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * The claims of a token, decoded WITHOUT any signature check: use them for UI
 * decisions only. Each getter reads the member of the claims document
 * ({@link Kdauth#parseClaimsJson}) that its Kotlin property is named after:
 * {@code getSub()} "sub" ({@code claims.sub}), {@code isExpired()} "isExpired",
 * {@code getHasValidGuid()} "hasValidGuid". Missing members are "" and 0.
 * Immutable.
 */
public final class Claims {
    private final String sub;
    private final String email;
    private final String iss;
    private final long exp;
    private final long iat;
    private final boolean isExpired;
    private final boolean isAdmin;
    private final boolean hasValidGuid;
    private final List<String> permissions;

    /**
     * Made by the JNI glue from the document's members: "sub", "email" and
     * "iss", then every permission, packed into one array (Text.unpack).
     */
    Claims(byte[] texts, long exp, long iat, boolean isExpired, boolean isAdmin, boolean hasValidGuid) {
        String[] t = Text.unpack(texts, Text.packedCount(texts));
        this.sub = t[0];
        this.email = t[1];
        this.iss = t[2];
        this.exp = exp;
        this.iat = iat;
        this.isExpired = isExpired;
        this.isAdmin = isAdmin;
        this.hasValidGuid = hasValidGuid;
        this.permissions = Collections.unmodifiableList(Arrays.asList(Arrays.copyOfRange(t, 3, t.length)));
    }

    /** The subject ("sub"), "" when the token has none. */
    @NonNull
    public String getSub() {
        return sub;
    }

    /** The e-mail address ("email"), "" when the token has none. */
    @NonNull
    public String getEmail() {
        return email;
    }

    /** The issuer ("iss"), "" when the token has none. */
    @NonNull
    public String getIss() {
        return iss;
    }

    /** The expiry in Unix seconds ("exp"), 0 when the token has none. */
    public long getExp() {
        return exp;
    }

    /** The issue time in Unix seconds ("iat"), 0 when the token has none. */
    public long getIat() {
        return iat;
    }

    /** Whether the token had expired at the time given to {@link Kdauth#parseClaims}. */
    public boolean isExpired() {
        return isExpired;
    }

    /** Whether the permissions hold "admin". */
    public boolean isAdmin() {
        return isAdmin;
    }

    /** Whether the subject is a GUID text. */
    public boolean getHasValidGuid() {
        return hasValidGuid;
    }

    /**
     * The permissions that are strings, in order. The list is unmodifiable:
     * {@code add}, {@code set} and {@code remove} throw
     * {@link UnsupportedOperationException}.
     */
    @NonNull
    public List<String> getPermissions() {
        return permissions;
    }

    @Override
    public boolean equals(@Nullable Object o) {
        if (!(o instanceof Claims)) return false;
        Claims c = (Claims) o;
        return sub.equals(c.sub) && email.equals(c.email) && iss.equals(c.iss) && exp == c.exp && iat == c.iat
                && isExpired == c.isExpired && isAdmin == c.isAdmin && hasValidGuid == c.hasValidGuid
                && permissions.equals(c.permissions);
    }

    @Override
    public int hashCode() {
        return Arrays.hashCode(new Object[] {sub, email, iss, exp, iat, isExpired, isAdmin, hasValidGuid,
                permissions});
    }

    @NonNull
    @Override
    public String toString() {
        return "Claims{sub=" + sub + ", email=" + email + ", iss=" + iss + ", exp=" + exp + ", iat=" + iat
                + ", isExpired=" + isExpired + ", isAdmin=" + isAdmin + ", hasValidGuid=" + hasValidGuid
                + ", permissions=" + permissions + "}";
    }
}
