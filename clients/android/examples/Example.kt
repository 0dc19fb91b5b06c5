// The typed API from Kotlin: the README's lines, compiled by the aar stage
// against the AAR's classes.jar (kotlinc -cp classes.jar Example.kt). Every
// member of the results is read as a property: a getter that Kotlin does not
// see as one (a record-style sub() or canUseWishlist()) fails the compile.
import com.tarnwave.kdauth.Claims
import com.tarnwave.kdauth.Kdauth
import com.tarnwave.kdauth.KdauthException
import com.tarnwave.kdauth.LoginRequest
import com.tarnwave.kdauth.SessionPolicy

fun describe(token: String?, now: Long): String {
    val policy = Kdauth.sessionPolicy(token, now)                  // guest for a missing or bad token
    val feed: String? = policy.userFeedBaseURL                     // null for a guest
    val claims = try { Kdauth.parseClaims(token, now) } catch (e: KdauthException) {
        return "${e.code} (${e.code.value}): ${e.message}"
    }
    return "${policy.mode} ${claims.sub} admin=${claims.isAdmin} expired=${claims.isExpired} feed=$feed"
}

fun login(email: String, password: CharArray): String {
    val request = Kdauth.buildLoginRequest("https://auth.example", email, password)  // password wiped
    return "${request.method} ${request.url} ${request.contentType}"
}

// every member, with the type Kotlin gives it
fun claimsMembers(c: Claims): List<Any> {
    val texts: List<String> = listOf(c.sub, c.email, c.iss)
    val times: List<Long> = listOf(c.exp, c.iat)
    val flags: List<Boolean> = listOf(c.isExpired, c.isAdmin, c.hasValidGuid)
    val permissions: List<String> = c.permissions
    return texts + times + flags + permissions
}

fun policyMembers(p: SessionPolicy): List<Any?> {
    val mode: String = p.mode
    val flags: List<Boolean> = listOf(p.isSignedIn, p.isAdmin, p.canUseCloudLibrary, p.canUseWishlist,
        p.canImportLocalFiles, p.canAddCustomFeeds)
    val texts: List<String?> = listOf(p.userId, p.email, p.userFeedBaseURL, p.playlistsApiURL, p.worldApiURL,
        p.searchApiURL, p.wishlistApiURL)
    return listOf(mode) + flags + texts
}

fun requestMembers(r: LoginRequest): List<String> = listOf(r.method, r.url, r.contentType, r.body)
