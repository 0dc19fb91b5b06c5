/*
 * KdauthClient: calls every export of the session token library through JNA,
 * the way a Java or Android application binds it without writing JNI.
 *
 *   java -Djna.library.path=<dir of libbrindel-tarnwave-auth-session.so> \
 *        -cp /usr/share/java/jna.jar:<classes> KdauthClient
 *
 * Every char * result is mapped as a Pointer, read as UTF-8 and released
 * with kdauth_free; a String result type would make JNA copy the text and
 * leak the library's allocation. Exits 0 when every check passes.
 */
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Collections;
import java.util.List;

public final class KdauthClient {
    /** The twelve exports, bound by name under their default version KDAUTH_1.0. */
    public interface Kdauth extends Library {
        Pointer kdauth_version();
        int kdauth_abi_version();
        Pointer kdauth_last_error();
        void kdauth_free(Pointer ptr);
        int kdauth_is_valid_guid(String guid);
        Pointer kdauth_parse_jwt_claims_json(String jwt, long nowEpoch);
        Pointer kdauth_extract_token(String headerOrUrl);
        Pointer kdauth_build_cookie_value(String jwt);
        Pointer kdauth_build_login_request_json(String authBaseUrl, String email, String password);
        Pointer kdauth_build_web_login_url(String authBaseUrl, String redirectUri);
        Pointer kdauth_session_policy_json(String jwt, long nowEpoch, String distBaseUrl,
                                           String hubBaseUrl);
        int kdauth_selftest();
    }

    // Text crosses the boundary as UTF-8 whatever the platform charset is
    // (a plain C locale would turn every non-ASCII character into '?').
    // JNA reads jna.encoding once, when its Native class is initialised.
    static {
        if (System.getProperty("jna.encoding") == null) System.setProperty("jna.encoding", "UTF-8");
    }

    // Collections.singletonMap, not Map.of: Android has Map.of from API 30 only.
    static final Kdauth LIB = Native.load("brindel-tarnwave-auth-session", Kdauth.class,
            Collections.singletonMap(Library.OPTION_STRING_ENCODING, "UTF-8"));

    /** Copies a library-owned result into a Java string and releases it; null stays null. */
    static String take(Pointer p) {
        if (p == null) return null;
        try {
            return p.getString(0, "UTF-8");
        } finally {
            LIB.kdauth_free(p);
        }
    }

    static String lastError() {
        return LIB.kdauth_last_error().getString(0, "UTF-8");
    }

    static String b64url(String s) {
        return Base64.getUrlEncoder().withoutPadding().encodeToString(s.getBytes(StandardCharsets.UTF_8));
    }

    static String token(String payloadJson) {
        return b64url("{\"alg\":\"none\"}") + "." + b64url(payloadJson) + ".c2ln";
    }

    static final List<String> failures = new ArrayList<>();
    static int checks;

    static void check(String what, Object expected, Object got) {
        checks++;
        if (expected == null ? got != null : !expected.equals(got)) {
            failures.add(what + ": expected <" + expected + ">, got <" + got + ">");
        }
    }

    static final String GUID = "3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b";
    static final long NOW = 1_700_000_000L;

    public static void main(String[] args) throws Exception {
        // frame
        // the version itself is checked against the vector file (KdauthVectors)
        check("version", true, LIB.kdauth_version().getString(0, "UTF-8").matches("[0-9]+\\.[0-9]+\\.[0-9]+"));
        check("abi version", 1, LIB.kdauth_abi_version());
        LIB.kdauth_free(null);
        check("selftest", 0, LIB.kdauth_selftest());
        check("last error after selftest", "", lastError());

        // GUID check: 0 means yes
        check("guid", 0, LIB.kdauth_is_valid_guid(GUID));
        check("guid upper case", 0, LIB.kdauth_is_valid_guid(GUID.toUpperCase()));
        check("guid in braces", -1, LIB.kdauth_is_valid_guid("{" + GUID + "}"));
        check("guid null", -1, LIB.kdauth_is_valid_guid(null));

        // claims: non-ASCII text crosses the boundary as UTF-8 both ways
        String jwt = token("{\"sub\":\"" + GUID + "\",\"email\":\"zo\u00eb@example.com\","
                + "\"exp\":" + (NOW + 60) + ",\"permissions\":[\"admin\",7,\"library\"]}");
        // (the documents themselves are checked byte for byte by KdauthVectors)
        String claims = take(LIB.kdauth_parse_jwt_claims_json(jwt, NOW));
        check("claims e-mail read back as UTF-8", true, claims.contains("\"email\":\"zo\u00eb@example.com\""));
        check("claims expired", true,
                take(LIB.kdauth_parse_jwt_claims_json(jwt, NOW + 60)).contains("\"isExpired\":true"));
        check("claims of a malformed token", null, take(LIB.kdauth_parse_jwt_claims_json("a.b", NOW)));
        check("its last error", "malformed jwt", lastError());
        check("claims of a non-object payload", null,
                take(LIB.kdauth_parse_jwt_claims_json(token("[1]"), NOW)));
        check("its last error", "jwt payload is not json object", lastError());

        // session policy
        String policy = take(LIB.kdauth_session_policy_json(jwt, NOW, "https://dist.example/",
                "https://hub.example//"));
        check("signed-in policy e-mail read back as UTF-8", true, policy.contains("\"email\":\"zo\u00eb@example.com\""));
        check("signed-in policy's bases trimmed", true,
                policy.contains("\"worldApiURL\":\"https://hub.example/world/api\""));
        String guest = take(LIB.kdauth_session_policy_json(null, NOW, null, null));
        check("guest policy", true, guest.startsWith("{\"mode\":\"guest\","));
        check("guest policy of an expired token", guest,
                take(LIB.kdauth_session_policy_json(jwt, NOW + 60, null, null)));
        check("claims of \"bad\"", null, take(LIB.kdauth_parse_jwt_claims_json("bad", NOW)));
        check("guest policy of a malformed token", guest,
                take(LIB.kdauth_session_policy_json("bad", NOW, null, null)));
        check("policy empties the last error", "", lastError());

        // token extraction and the cookie value
        String cookie = take(LIB.kdauth_build_cookie_value(jwt));
        check("cookie value", "qd_token=" + jwt, cookie);
        check("cookie value empties the last error", "", lastError());
        check("token from a cookie line", jwt, take(LIB.kdauth_extract_token("a=1; " + cookie + "; b=2")));
        check("token from a URL", jwt, take(LIB.kdauth_extract_token("app://cb?x=1&token=" + jwt + "#top")));
        check("no token", null, take(LIB.kdauth_extract_token("a=1; b=2")));
        check("cookie of a bad token", null, take(LIB.kdauth_build_cookie_value("a.b.c.d")));
        check("its last error", "invalid jwt", lastError());
        check("no token", null, take(LIB.kdauth_extract_token(null)));
        check("extraction leaves the last error", "invalid jwt", lastError());

        // web login URL: a successful call leaves the last error as it was
        check("login url", "https://auth.example/login?redirect=app%3A%2F%2Fcb%3Fa%3D1%20%C3%A9~",
                take(LIB.kdauth_build_web_login_url("https://auth.example/", "app://cb?a=1 \u00e9~")));
        check("login url leaves the last error", "invalid jwt", lastError());
        check("login url without redirect", "https://auth.example/login",
                take(LIB.kdauth_build_web_login_url("https://auth.example", null)));
        check("login url of a bad base", null, take(LIB.kdauth_build_web_login_url("ftp://x", null)));
        check("its last error", "invalid auth_base_url", lastError());

        // login request document; the body is a JSON text inside a JSON string
        check("login request",
                "{\"method\":\"POST\",\"url\":\"https://auth.example/api/login\","
                + "\"contentType\":\"application/json\","
                + "\"body\":\"{\\\"email\\\":\\\"zo\u00eb@example.com\\\",\\\"password\\\":\\\"p\\\\\\\"w\\\"}\"}",
                take(LIB.kdauth_build_login_request_json("https://auth.example/", "zo\u00eb@example.com",
                        "p\"w")));
        check("login request empties the last error", "", lastError());
        String[][] refused = {
            {"ftp://auth.example", null, null, "invalid auth_base_url"},
            {"https://auth.example", "no-at-sign", null, "invalid email"},
            {"https://auth.example", "a@b", "", "empty password"},
        };
        for (String[] r : refused) {
            check("login request " + r[3], null, take(LIB.kdauth_build_login_request_json(r[0], r[1], r[2])));
            check("its last error", r[3], lastError());
        }

        // the last error is per thread: another thread never sees this one's
        String[] seen = new String[2];
        Thread t = new Thread(() -> {
            seen[0] = lastError();
            LIB.kdauth_build_cookie_value(null);
            seen[1] = lastError();
        });
        check("this thread's last error", "empty password", lastError());
        t.start();
        t.join();
        check("fresh thread's last error", "", seen[0]);
        check("other thread's own message", "invalid jwt", seen[1]);
        check("this thread's last error after the other thread", "empty password", lastError());

        if (!failures.isEmpty()) {
            failures.forEach(f -> System.err.println("FAIL " + f));
            System.err.println("java client: " + failures.size() + " of " + checks + " checks failed");
            System.exit(1);
        }
        System.out.println("java client: " + checks + " checks passed");
    }
}
