// The typed API from Kotlin: the README's lines, compiled by the aar stage
// against the AAR's classes.jar (kotlinc -cp classes.jar Example.kt).
import com.tarnwave.kdauth.Kdauth
import com.tarnwave.kdauth.KdauthException

fun describe(token: String?, now: Long): String {
    val policy = Kdauth.sessionPolicy(token, now)                  // guest for a missing or bad token
    val feed: String? = policy.userFeedBaseURL()                   // null for a guest
    val claims = try { Kdauth.parseClaims(token, now) } catch (e: KdauthException) { return "${e.code}: ${e.message}" }
    return "${policy.mode()} ${claims.sub()} admin=${claims.isAdmin} expired=${claims.isExpired} feed=$feed"
}

fun login(email: String, password: CharArray): String {
    val request = Kdauth.buildLoginRequest("https://auth.example", email, password)  // password wiped
    return "${request.method()} ${request.url()} ${request.contentType()}"
}
