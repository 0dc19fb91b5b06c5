package com.tarnwave.kdauth;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

import java.util.Arrays;

/**
 * The session policy of a token (guest, or signed in), derived WITHOUT any
 * signature check: for UI decisions only. Each getter reads the member of the
 * policy document ({@link Kdauth#sessionPolicyJson}) that its Kotlin property
 * is named after: {@code getMode()} "mode" ({@code policy.mode}),
 * {@code isSignedIn()} "isSignedIn", {@code getCanUseWishlist()}
 * "canUseWishlist", {@code getUserFeedBaseURL()} "userFeedBaseURL". The seven
 * texts from {@link #getUserId()} on are null for a guest. Immutable.
 */
public final class SessionPolicy {
    private final String mode;
    private final boolean isSignedIn;
    private final boolean isAdmin;
    private final boolean canUseCloudLibrary;
    private final boolean canUseWishlist;
    private final boolean canImportLocalFiles;
    private final boolean canAddCustomFeeds;
    private final String userId;
    private final String email;
    private final String userFeedBaseURL;
    private final String playlistsApiURL;
    private final String worldApiURL;
    private final String searchApiURL;
    private final String wishlistApiURL;

    /**
     * Made by the JNI glue from the document's members: its eight texts packed
     * into one array in this order (Text.unpack), then the six booleans.
     */
    SessionPolicy(byte[] texts, boolean isSignedIn, boolean isAdmin, boolean canUseCloudLibrary,
                  boolean canUseWishlist, boolean canImportLocalFiles, boolean canAddCustomFeeds) {
        String[] t = Text.unpack(texts, 8);
        this.mode = t[0];
        this.isSignedIn = isSignedIn;
        this.isAdmin = isAdmin;
        this.canUseCloudLibrary = canUseCloudLibrary;
        this.canUseWishlist = canUseWishlist;
        this.canImportLocalFiles = canImportLocalFiles;
        this.canAddCustomFeeds = canAddCustomFeeds;
        this.userId = t[1];
        this.email = t[2];
        this.userFeedBaseURL = t[3];
        this.playlistsApiURL = t[4];
        this.worldApiURL = t[5];
        this.searchApiURL = t[6];
        this.wishlistApiURL = t[7];
    }

    /** "guest" or "signed_in". */
    @NonNull
    public String getMode() {
        return mode;
    }

    public boolean isSignedIn() {
        return isSignedIn;
    }

    public boolean isAdmin() {
        return isAdmin;
    }

    public boolean getCanUseCloudLibrary() {
        return canUseCloudLibrary;
    }

    public boolean getCanUseWishlist() {
        return canUseWishlist;
    }

    public boolean getCanImportLocalFiles() {
        return canImportLocalFiles;
    }

    public boolean getCanAddCustomFeeds() {
        return canAddCustomFeeds;
    }

    /** The subject, a GUID; null for a guest. */
    @Nullable
    public String getUserId() {
        return userId;
    }

    /** The e-mail address (at most 159 bytes of UTF-8); null for a guest. */
    @Nullable
    public String getEmail() {
        return email;
    }

    /** DIST/music/&lt;userId&gt;; null for a guest. */
    @Nullable
    public String getUserFeedBaseURL() {
        return userFeedBaseURL;
    }

    /** HUB/playlists/api?format=json; null for a guest. */
    @Nullable
    public String getPlaylistsApiURL() {
        return playlistsApiURL;
    }

    /** HUB/world/api; null for a guest. */
    @Nullable
    public String getWorldApiURL() {
        return worldApiURL;
    }

    /** HUB/search/api; null for a guest. */
    @Nullable
    public String getSearchApiURL() {
        return searchApiURL;
    }

    /** HUB/wishlist/api/mine; null for a guest. */
    @Nullable
    public String getWishlistApiURL() {
        return wishlistApiURL;
    }

    private Object[] members() {
        return new Object[] {mode, isSignedIn, isAdmin, canUseCloudLibrary, canUseWishlist, canImportLocalFiles,
            canAddCustomFeeds, userId, email, userFeedBaseURL, playlistsApiURL, worldApiURL, searchApiURL,
            wishlistApiURL};
    }

    @Override
    public boolean equals(@Nullable Object o) {
        return o instanceof SessionPolicy && Arrays.equals(members(), ((SessionPolicy) o).members());
    }

    @Override
    public int hashCode() {
        return Arrays.hashCode(members());
    }

    @NonNull
    @Override
    public String toString() {
        return "SessionPolicy{mode=" + mode + ", isAdmin=" + isAdmin + ", userId=" + userId + ", email=" + email
                + ", userFeedBaseURL=" + userFeedBaseURL + "}";
    }
}
