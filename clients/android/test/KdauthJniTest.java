/*
 * KdauthJniTest: the typed Java API of com.tarnwave.kdauth and its JNI glue,
 * on the host JVM (run it with -Xcheck:jni):
 *
 *   java -Xcheck:jni -Djava.library.path=<dir of both libraries> \
 *        -cp <classes>:<test classes> com.tarnwave.kdauth.KdauthJniTest <vector file>
 *
 *  - every vector of vectors/kdauth-vectors.json through the native methods
 *    with the vector's bytes (texts that are not UTF-8 included), through
 *    the typed forms (compared member by member with the expected document,
 *    each getter under the name of its Kotlin property: getSub() is "sub",
 *    isSignedIn() "isSignedIn"; every public member of the results is one)
 *    and through the public String API where the arguments are Java texts
 *    (a password that is not UTF-8 has no char[] form: those few are left out);
 *    a NULL result must be a KdauthException carrying the vector's last
 *    error and its code;
 *    (the vectors marked usesDefaultBases are skipped, and counted, when the
 *    library's default bases are not the file's, as vectors/README.md says;
 *    with KDAUTH_VECTORS_OTHER_BASES=1 in the environment they are taken
 *    to differ, for the test of that skip);
 *  - refusals, their codes and what null means; texts that cannot cross;
 *  - threads: each call's exception holds its own thread's message;
 *  - a supplementary-plane e-mail round trip; the password array wiped.
 *
 * The texts and codes come from contract/kdauth.json (-Dkdauth.contract=FILE,
 * else contract/kdauth.json beside the vector file's folder).
 *
 *   ... KdauthJniTest --wipe          under wipe_preload.so: see wipeRounds
 *   ... KdauthJniTest --unknown-text TEXT  under tools/unknown_text_shim.c: see unknownText
 *
 * In the package, to reach the byte-array native methods. Exits 0 when every
 * check passes.
 */
package com.tarnwave.kdauth;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.function.Supplier;

import kdauth.vectors.VectorFile;

public final class KdauthJniTest {
    static final List<String> failures = new ArrayList<>();
    static int checks;

    static void check(String what, Object expected, Object got) {
        checks++;
        boolean same = expected instanceof byte[] && got instanceof byte[]
                ? Arrays.equals((byte[]) expected, (byte[]) got)
                : expected == null ? got == null : expected.equals(got);
        if (!same) failures.add(what + ": expected <" + show(expected) + ">, got <" + show(got) + ">");
    }

    static String show(Object v) {
        return v instanceof byte[] ? "bytes \"" + new String((byte[]) v, StandardCharsets.UTF_8) + "\"" : String.valueOf(v);
    }

    /** What a call gave: its result, or the exception it threw. */
    static Object outcome(Supplier<?> call) {
        try {
            return call.get();
        } catch (KdauthException | IllegalArgumentException e) {
            return e;
        }
    }

    /** The code of each library text, as the contract gives them. */
    static final Map<String, KdauthException.Code> CODES = new LinkedHashMap<>();
    /** Every code's value, as the contract gives them: the texts', NOT_BUILT's and UNKNOWN's. */
    static final Map<String, Long> CONTRACT_CODES = new LinkedHashMap<>();

    static void readContract(Path file) throws java.io.IOException {
        Map<?, ?> c = (Map<?, ?>) VectorFile.parse(java.nio.file.Files.readString(file, StandardCharsets.UTF_8));
        List<Map<?, ?>> codes = new ArrayList<>();
        for (Object e : (List<?>) c.get("errors")) codes.add((Map<?, ?>) e);
        codes.add((Map<?, ?>) c.get("javaNotBuilt"));
        for (Object e : (List<?>) c.get("consumerCodes")) {
            if (((Map<?, ?>) e).containsKey("javaCode")) codes.add((Map<?, ?>) e);
        }
        for (Map<?, ?> e : codes) {
            String name = (String) e.get("javaCode");
            CONTRACT_CODES.put(name, (Long) e.get("javaValue"));
            if (e.containsKey("text")) {
                try {
                    CODES.put((String) e.get("text"), KdauthException.Code.valueOf(name));
                } catch (IllegalArgumentException x) {
                    failures.add(file + ": KdauthException.Code has no " + name + " for \"" + e.get("text") + "\"");
                }
            }
        }
    }

    static Path contractOf(Path vectorFile) {
        String given = System.getProperty("kdauth.contract");
        return given != null ? Path.of(given)
                : vectorFile.toAbsolutePath().getParent().resolveSibling("contract").resolve("kdauth.json");
    }

    /** Checks a refusal: a KdauthException with that code, and the library's text unless NOT_BUILT. */
    static void checkRefusal(String what, KdauthException.Code code, Object got) {
        if (!(got instanceof KdauthException)) {
            check(what + " throws KdauthException " + code, code, got);
            return;
        }
        KdauthException e = (KdauthException) got;
        check(what + ": code", code, e.getCode());
        if (code != KdauthException.Code.NOT_BUILT) check(what + ": message", codeText(code), e.getMessage());
    }

    static String codeText(KdauthException.Code code) {
        for (Map.Entry<String, KdauthException.Code> e : CODES.entrySet()) {
            if (e.getValue() == code) return e.getKey();
        }
        return null;
    }

    /** The outcome a vector expects: a result, or the refusal its last error names. */
    static void checkVector(String what, Object result, String lastError, Object got, Object asExpected) {
        if (result == null && !(got == null)) {
            checkRefusal(what, CODES.getOrDefault(lastError, KdauthException.Code.NOT_BUILT), got);
        } else {
            check(what, asExpected, got);
        }
    }

    /**
     * The name Kotlin gives the property of a public instance method of a
     * result, or null when Kotlin sees no property in it: getSub() is "sub",
     * getHasValidGuid() "hasValidGuid", a boolean isExpired() "isExpired".
     */
    static String propertyName(Method x) {
        String n = x.getName();
        if (x.getParameterCount() != 0 || x.getReturnType() == void.class) return null;
        if (n.matches("get[A-Z].*") && !n.equals("getClass")) return Character.toLowerCase(n.charAt(3)) + n.substring(4);
        if (n.matches("is[A-Z].*") && x.getReturnType() == boolean.class) return n;
        return null;
    }

    static final Set<String> OBJECT_METHODS = Set.of("equals", "hashCode", "toString");

    /** Every public member of the results and of the exception is a property in Kotlin. */
    static void kotlinProperties() {
        for (Class<?> c : List.of(Claims.class, SessionPolicy.class, LoginRequest.class, KdauthException.class,
                KdauthException.Code.class)) {
            for (Method x : c.getDeclaredMethods()) {
                int mod = x.getModifiers();
                if (!Modifier.isPublic(mod) || Modifier.isStatic(mod) || OBJECT_METHODS.contains(x.getName())) continue;
                check(c.getSimpleName() + "." + x.getName() + "() is a property in Kotlin", true, propertyName(x) != null);
            }
        }
    }

    /**
     * A typed result as the map of its document, to compare with the expected
     * text: each getter's value under its Kotlin property's name, which must
     * be the member's name (a getter misnamed, missing or extra fails every
     * vector of its export).
     */
    static Object mapped(Object typed) {
        if (!(typed instanceof Claims || typed instanceof SessionPolicy || typed instanceof LoginRequest)) return typed;
        Map<String, Object> m = new LinkedHashMap<>();
        for (Method x : typed.getClass().getDeclaredMethods()) {
            int mod = x.getModifiers();
            if (!Modifier.isPublic(mod) || Modifier.isStatic(mod) || OBJECT_METHODS.contains(x.getName())) continue;
            String name = propertyName(x);
            try {
                m.put(name != null ? name : x.getName() + "()", x.invoke(typed));
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException(e);
            }
        }
        return m;
    }

    static Object document(byte[] text) {
        return text == null ? null : VectorFile.parse(new String(text, StandardCharsets.UTF_8));
    }

    /** The library's default bases, read from its answer to the file's probe
     * vector (vectors/README.md): each URL is the base followed by the text
     * that follows the file's base in the recorded answer. */
    static Map<String, String> libraryBases(Map<?, ?> file) {
        List<?> a = (List<?>) VectorFile.basesProbe(file).get("args");
        Map<?, ?> got = (Map<?, ?>) document(KdauthNative.sessionPolicyJson(VectorFile.bytesOf(a.get(0)),
                VectorFile.int64(a.get(1)), VectorFile.bytesOf(a.get(2)), VectorFile.bytesOf(a.get(3))));
        return VectorFile.libraryBases(file, got);
    }

    /** Every vector: bytes, typed, and the String API where the texts are Java texts. */
    static int vectors(Path file) throws Exception {
        Map<?, ?> f = VectorFile.read(file);
        List<?> vectors = (List<?>) f.get("vectors");
        int viaStrings = 0, skipped = 0, otherBasesSkipped = 0;
        // a build with other default bases skips the vectors that depend on them
        Map<String, String> bases = libraryBases(f);
        boolean forced = "1".equals(System.getenv("KDAUTH_VECTORS_OTHER_BASES"));
        boolean otherBases = forced || !bases.equals(f.get("defaultBases"));
        for (Object o : vectors) {
            Map<?, ?> v = (Map<?, ?>) o;
            if (otherBases && Boolean.TRUE.equals(v.get("usesDefaultBases"))) {
                otherBasesSkipped++;
                continue;
            }
            String id = (String) v.get("id");
            String fn = (String) v.get("fn");
            List<?> a = (List<?>) v.get("args");
            Object result = v.get("result");
            String lastError = (String) v.get("lastError");
            byte[] want = result instanceof Long ? null : VectorFile.bytesOf(result);
            byte[][] b = new byte[a.size()][];
            boolean strings = true;
            for (int i = 0; i < a.size(); i++) {
                Object x = a.get(i);
                if (!VectorFile.isInt64(x)) b[i] = VectorFile.bytesOf(x);
                strings &= x == null || x instanceof String || VectorFile.isInt64(x);
            }
            String[] s = new String[a.size()];
            for (int i = 0; i < a.size(); i++) s[i] = a.get(i) instanceof String ? (String) a.get(i) : null;
            long now = a.size() > 1 && VectorFile.isInt64(a.get(1)) ? VectorFile.int64(a.get(1)) : 0;
            // the expected document of the three exports that return one
            Object wantDoc = fn.endsWith("_json") ? document(want) : null;
            switch (fn) {
                case "kdauth_version":
                    check(id, new String(want, StandardCharsets.UTF_8), Kdauth.version());
                    continue;
                case "kdauth_abi_version":
                    check(id, ((Long) result).intValue(), Kdauth.abiVersion());
                    continue;
                case "kdauth_selftest":
                    check(id, ((Long) result).intValue(), Kdauth.selftest());
                    continue;
                case "kdauth_is_valid_guid":
                    check(id, result.equals(0L), KdauthNative.isValidGuid(b[0]));
                    if (strings) check(id + " (String)", result.equals(0L), Kdauth.isValidGuid(s[0]));
                    break;
                case "kdauth_parse_jwt_claims_json":
                    checkVector(id, result, lastError, outcome(() -> KdauthNative.claimsJson(b[0], now)), want);
                    checkVector(id + " (typed)", result, lastError,
                            mapped(outcome(() -> KdauthNative.claims(b[0], now))), wantDoc);
                    if (strings) {
                        checkVector(id + " (String)", result, lastError, outcome(() -> Kdauth.parseClaimsJson(s[0], now)),
                                Text.of(want));
                        checkVector(id + " (String, typed)", result, lastError,
                                mapped(outcome(() -> Kdauth.parseClaims(s[0], now))), wantDoc);
                    }
                    break;
                case "kdauth_session_policy_json":
                    checkVector(id, result, lastError,
                            outcome(() -> KdauthNative.sessionPolicyJson(b[0], now, b[2], b[3])), want);
                    checkVector(id + " (typed)", result, lastError,
                            mapped(outcome(() -> KdauthNative.sessionPolicy(b[0], now, b[2], b[3]))), wantDoc);
                    if (strings) {
                        checkVector(id + " (String)", result, lastError,
                                outcome(() -> Kdauth.sessionPolicyJson(s[0], now, s[2], s[3])), Text.of(want));
                        checkVector(id + " (String, typed)", result, lastError,
                                mapped(outcome(() -> Kdauth.sessionPolicy(s[0], now, s[2], s[3]))), wantDoc);
                    }
                    break;
                case "kdauth_extract_token":
                    check(id, want, KdauthNative.extractToken(b[0]));
                    if (strings) check(id + " (String)", Text.of(want), Kdauth.extractToken(s[0]));
                    break;
                case "kdauth_build_cookie_value":
                    checkVector(id, result, lastError, outcome(() -> KdauthNative.cookieValue(b[0])), want);
                    if (strings) {
                        checkVector(id + " (String)", result, lastError, outcome(() -> Kdauth.buildCookieValue(s[0])),
                                Text.of(want));
                    }
                    break;
                case "kdauth_build_web_login_url":
                    checkVector(id, result, lastError, outcome(() -> KdauthNative.webLoginUrl(b[0], b[1])), want);
                    if (strings) {
                        checkVector(id + " (String)", result, lastError,
                                outcome(() -> Kdauth.buildWebLoginUrl(s[0], s[1])), Text.of(want));
                    }
                    break;
                case "kdauth_build_login_request_json":
                    // the password crosses as a char[]: only a Java text can be one
                    if (a.get(2) != null && !(a.get(2) instanceof String)) {
                        skipped++;
                        continue;
                    }
                    checkVector(id, result, lastError,
                            outcome(() -> KdauthNative.loginRequestJson(b[0], b[1], chars(s[2]))), want);
                    checkVector(id + " (typed)", result, lastError,
                            mapped(outcome(() -> KdauthNative.loginRequest(b[0], b[1], chars(s[2])))), wantDoc);
                    if (!strings) break;
                    checkVector(id + " (String)", result, lastError,
                            outcome(() -> Kdauth.buildLoginRequestJson(s[0], s[1], chars(s[2]))), Text.of(want));
                    checkVector(id + " (String, typed)", result, lastError,
                            mapped(outcome(() -> Kdauth.buildLoginRequest(s[0], s[1], chars(s[2])))), wantDoc);
                    break;
                default:
                    failures.add(id + ": unknown export " + fn);
                    continue;
            }
            if (strings) viaStrings++;
        }
        check("vector count", ((Long) f.get("count")).intValue(), vectors.size());
        if (otherBases) {
            System.out.println("jni test: skipped " + otherBasesSkipped + " vectors that depend on the default bases: "
                    + "the library's are " + bases + (forced ? " (taken as other: KDAUTH_VECTORS_OTHER_BASES=1)" : "")
                    + ", the file's " + f.get("defaultBases"));
        }
        System.out.println("jni test: " + (vectors.size() - otherBasesSkipped) + " vectors, " + viaStrings
                + " of them also as Java texts, " + skipped + " not (a password that is not UTF-8 has no char[] form)");
        return vectors.size();
    }

    static char[] chars(String s) {
        return s == null ? null : s.toCharArray();
    }

    static String b64url(String s) {
        return Base64.getUrlEncoder().withoutPadding().encodeToString(s.getBytes(StandardCharsets.UTF_8));
    }

    static String token(String payloadJson) {
        return b64url("{\"alg\":\"none\"}") + "." + b64url(payloadJson) + ".c2ln";
    }

    static final String GUID = "3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b";
    static final long NOW = 1_700_000_000L;

    /** Refusals, their codes, and what null means. */
    static void refusals() {
        Object[][] table = {
            {"claims of null", (Supplier<?>) () -> Kdauth.parseClaims(null, NOW), KdauthException.Code.MALFORMED_JWT},
            {"claims of a.b", (Supplier<?>) () -> Kdauth.parseClaims("a.b", NOW), KdauthException.Code.MALFORMED_JWT},
            {"claims of a bad payload", (Supplier<?>) () -> Kdauth.parseClaims("a.b!.c", NOW),
                KdauthException.Code.MALFORMED_JWT},
            {"claims of a payload that is no base64url", (Supplier<?>) () -> Kdauth.parseClaims("a.b=c.c", NOW),
                KdauthException.Code.INVALID_PAYLOAD_BASE64URL},
            {"claims of an array payload", (Supplier<?>) () -> Kdauth.parseClaims(token("[1]"), NOW),
                KdauthException.Code.PAYLOAD_NOT_JSON_OBJECT},
            {"cookie of null", (Supplier<?>) () -> Kdauth.buildCookieValue(null), KdauthException.Code.INVALID_JWT},
            {"login with a null base", (Supplier<?>) () -> Kdauth.buildLoginRequest(null, "a@b", "pw".toCharArray()),
                KdauthException.Code.INVALID_AUTH_BASE_URL},
            {"login with a null e-mail",
                (Supplier<?>) () -> Kdauth.buildLoginRequest("https://a.example", null, "pw".toCharArray()),
                KdauthException.Code.INVALID_EMAIL},
            {"login with a null password", (Supplier<?>) () -> Kdauth.buildLoginRequest("https://a.example", "a@b", null),
                KdauthException.Code.EMPTY_PASSWORD},
            {"login with an empty password",
                (Supplier<?>) () -> Kdauth.buildLoginRequestJson("https://a.example", "a@b", new char[0]),
                KdauthException.Code.EMPTY_PASSWORD},
            {"web login url with a null base", (Supplier<?>) () -> Kdauth.buildWebLoginUrl(null, "x"),
                KdauthException.Code.INVALID_AUTH_BASE_URL},
            {"policy with a base that is not UTF-8",
                (Supplier<?>) () -> KdauthNative.sessionPolicy(Text.utf8("t", token("{\"sub\":\"" + GUID + "\"}")),
                        NOW, new byte[] {(byte) 0xff}, null),
                KdauthException.Code.NOT_BUILT},
        };
        for (Object[] row : table) {
            checkRefusal((String) row[0], (KdauthException.Code) row[2], outcome((Supplier<?>) row[1]));
        }
        Map<String, Long> codes = new LinkedHashMap<>();
        for (KdauthException.Code x : KdauthException.Code.values()) codes.put(x.name(), (long) x.getValue());
        check("the codes and their values are the contract's", CONTRACT_CODES, codes);
        check("a value that is no code", KdauthException.Code.UNKNOWN, KdauthException.Code.of(0));

        // null, as the header gives it
        check("guid null", false, Kdauth.isValidGuid(null));
        check("no token in null", null, Kdauth.extractToken(null));
        check("guest policy for null", "guest", Kdauth.sessionPolicy(null, NOW).getMode());
        check("web login url without redirect", "https://a.example/login",
                Kdauth.buildWebLoginUrl("https://a.example/", null));

        // texts that cannot cross as UTF-8 unchanged
        String[][] cannot = {{"a.b.c\0d", "holds U+0000"}, {"a.b.c\uD800", "holds a lone surrogate"}};
        for (String[] t : cannot) {
            Object got = outcome(() -> Kdauth.parseClaims(t[0], NOW));
            check("claims of a text that " + t[1], "token " + t[1],
                    got instanceof IllegalArgumentException ? ((Exception) got).getMessage() : got);
        }
        check("guid with U+0000", false, Kdauth.isValidGuid("11111111-2222-3333-4444-55555555555\0"));
        check("guid with a lone surrogate", false, Kdauth.isValidGuid("11111111-2222-3333-4444-55555555555\uDC00"));
        char[] lone = {'p', '\uD800', 'w'};
        Object got = outcome(() -> Kdauth.buildLoginRequest("https://a.example", "a@b", lone));
        check("password with a lone surrogate", "password holds a lone surrogate",
                got instanceof IllegalArgumentException ? ((Exception) got).getMessage() : got);
        check("... is wiped all the same", "\0\0\0", new String(lone));
    }

    /** Supplementary-plane text both ways, and the password array wiped. */
    static void texts() {
        String email = "\uD83D\uDE00z\u00f6\u4f8b@\uD835\uDD04.example";  // U+1F600, U+1D504
        String jwt = token("{\"sub\":\"" + GUID + "\",\"email\":\"" + email + "\",\"exp\":" + (NOW + 60)
                + ",\"permissions\":[\"admin\",\"\uD83C\uDFB5\"]}");
        Claims c = Kdauth.parseClaims(jwt, NOW);
        check("claims e-mail", email, c.getEmail());
        check("claims permissions", Arrays.asList("admin", "\uD83C\uDFB5"), c.getPermissions());
        check("claims as text", true, Kdauth.parseClaimsJson(jwt, NOW).contains("\"email\":\"" + email + "\""));
        check("claims isAdmin, hasValidGuid, not expired", "true true false",
                c.isAdmin() + " " + c.getHasValidGuid() + " " + c.isExpired());
        check("claims expired at exp", true, Kdauth.parseClaims(jwt, NOW + 60).isExpired());
        check("permissions are unmodifiable", UnsupportedOperationException.class, thrown(() -> c.getPermissions().add("x")));
        SessionPolicy p = Kdauth.sessionPolicy(jwt, NOW, "https://dist.example/", "https://hub.example");
        check("policy e-mail", email, p.getEmail());
        check("policy user feed", "https://dist.example/music/" + GUID, p.getUserFeedBaseURL());
        check("policy", "signed_in true " + GUID, p.getMode() + " " + p.isSignedIn() + " " + p.getUserId());
        check("guest policy of the expired token", "guest null", Kdauth.sessionPolicy(jwt, NOW + 60).getMode() + " "
                + Kdauth.sessionPolicy(jwt, NOW + 60).getEmail());
        check("cookie", "qd_token=" + jwt, Kdauth.buildCookieValue(jwt));
        check("token back from the cookie", jwt, Kdauth.extractToken("a=1; " + Kdauth.buildCookieValue(jwt) + "; b"));
        check("web login url of a supplementary redirect", "https://a.example/login?redirect=%F0%9F%98%80",
                Kdauth.buildWebLoginUrl("https://a.example", "\uD83D\uDE00"));

        char[] pw = "p\"w\uD83D\uDD11".toCharArray();
        LoginRequest r = Kdauth.buildLoginRequest("https://auth.example/", email, pw);
        check("login url", "https://auth.example/api/login", r.getUrl());
        check("login method and type", "POST application/json", r.getMethod() + " " + r.getContentType());
        check("login body", "{\"email\":\"" + email + "\",\"password\":\"p\\\"w\uD83D\uDD11\"}", r.getBody());
        check("password wiped", "\0\0\0\0\0", new String(pw));
        check("toString leaves the body out", false, r.toString().contains("p\\\"w"));
        char[] refused = "secret".toCharArray();
        outcome(() -> Kdauth.buildLoginRequestJson("https://auth.example", "no-at-sign", refused));
        check("password wiped after a refusal", "\0\0\0\0\0\0", new String(refused));
    }

    static Class<?> thrown(Runnable r) {
        try {
            r.run();
            return null;
        } catch (RuntimeException e) {
            return e.getClass();
        }
    }

    /** Each thread's refusals carry its own messages while the others refuse differently. */
    static void threads() throws InterruptedException {
        final int rounds = 2000;
        Object[][] kinds = {
            {(Supplier<?>) () -> Kdauth.buildCookieValue("bad"), KdauthException.Code.INVALID_JWT},
            {(Supplier<?>) () -> Kdauth.parseClaims("a.b", NOW), KdauthException.Code.MALFORMED_JWT},
            {(Supplier<?>) () -> Kdauth.buildLoginRequest("https://a.example", "x", "pw".toCharArray()),
                KdauthException.Code.INVALID_EMAIL},
            {(Supplier<?>) () -> Kdauth.buildWebLoginUrl("ftp://a", null), KdauthException.Code.INVALID_AUTH_BASE_URL},
            {(Supplier<?>) () -> Kdauth.sessionPolicy(token("{}"), NOW).getMode(), null},
        };
        List<Thread> threads = new ArrayList<>();
        String[] wrong = new String[kinds.length];
        CountDownLatch start = new CountDownLatch(1);
        for (int k = 0; k < kinds.length; k++) {
            final int kind = k;
            Thread t = new Thread(() -> {
                try {
                    start.await();
                } catch (InterruptedException e) {
                    return;
                }
                KdauthException.Code want = (KdauthException.Code) kinds[kind][1];
                for (int i = 0; i < rounds && wrong[kind] == null; i++) {
                    Object got = outcome((Supplier<?>) kinds[kind][0]);
                    boolean ok = want == null ? "guest".equals(got)
                            : got instanceof KdauthException && ((KdauthException) got).getCode() == want
                                && codeText(want).equals(((KdauthException) got).getMessage());
                    if (!ok) wrong[kind] = "round " + i + ": " + got;
                }
            });
            threads.add(t);
            t.start();
        }
        start.countDown();
        for (Thread t : threads) t.join();
        for (int k = 0; k < kinds.length; k++) check("thread " + k + " saw only its own outcomes", null, wrong[k]);
    }

    /** With -Dkdauth.libdir=DIR: both libraries and the C library "libc.so" were loaded from DIR. */
    static void loadedFrom(String dir) throws java.io.IOException {
        String[] files = {"libkdauth-jni.so", "libbrindel-tarnwave-auth-session.so", "libc.so"};
        for (String f : files) {
            List<String> paths = new ArrayList<>();
            for (String line : java.nio.file.Files.readAllLines(Path.of("/proc/self/maps"))) {
                if (line.endsWith("/" + f) && !paths.contains(line.substring(line.indexOf('/')))) {
                    paths.add(line.substring(line.indexOf('/')));
                }
            }
            check(f + " loaded from", List.of(Path.of(dir, f).toRealPath().toString()), paths);
        }
    }

    /**
     * --wipe, under wipe_preload.so: the login request's calls with a password
     * that no freed block may hold afterwards (the preload counts them). Made
     * at run time: the class file holds it reversed.
     */
    static void wipeRounds() {
        String marker = new StringBuilder("rekram-epiw-htuadk").reverse().toString();
        String[] passwords = {marker, "\"" + marker + "\u00e9\uD83D\uDD11", marker.repeat(80)};
        for (int round = 0; round < 50; round++) {
            for (String p : passwords) {
                check("login", "POST", Kdauth.buildLoginRequest("https://auth.example", "a@b", p.toCharArray()).getMethod());
                check("login text", true, Kdauth.buildLoginRequestJson("https://auth.example", "a@b", p.toCharArray())
                        .startsWith("{"));
                check("refused", KdauthException.class, thrown(() ->
                        Kdauth.buildLoginRequest("https://auth.example", "no-at-sign", p.toCharArray())));
            }
        }
    }

    /**
     * --unknown-text TEXT, under tools/unknown_text_shim.c: the library's
     * last error is always TEXT, the shim's, which no contract holds, and its
     * claims export refuses every token. Each refusal is UNKNOWN with TEXT as
     * the message, whichever export refused; never NOT_BUILT.
     */
    static void unknownText(String text) {
        check("the shim's text is none of the library's", false, CODES.containsKey(text));
        Object[][] table = {
            {"claims", (Supplier<?>) () -> Kdauth.parseClaims("a.b.c", NOW)},
            {"claims as text", (Supplier<?>) () -> Kdauth.parseClaimsJson("a.b.c", NOW)},
            {"claims, bytes", (Supplier<?>) () -> KdauthNative.claimsJson(Text.utf8("t", "a.b.c"), NOW)},
            {"cookie of a bad token", (Supplier<?>) () -> Kdauth.buildCookieValue("bad")},
            {"login with an empty password",
                (Supplier<?>) () -> Kdauth.buildLoginRequest("https://a.example", "a@b", new char[0])},
        };
        for (Object[] row : table) {
            Object got = outcome((Supplier<?>) row[1]);
            String what = (String) row[0];
            if (!(got instanceof KdauthException)) {
                check(what + " throws KdauthException UNKNOWN", KdauthException.Code.UNKNOWN, got);
                continue;
            }
            check(what + ": code", KdauthException.Code.UNKNOWN, ((KdauthException) got).getCode());
            check(what + ": message", text, ((KdauthException) got).getMessage());
        }
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("--wipe")) {
            wipeRounds();
            System.out.println(failures.isEmpty() ? "jni wipe rounds: " + checks + " checks passed" : "FAIL " + failures);
            System.exit(failures.isEmpty() ? 0 : 1);
        }
        if (args[0].equals("--unknown-text")) {
            readContract(Path.of(System.getProperty("kdauth.contract", "contract/kdauth.json")));
            unknownText(args[1]);
            System.out.println(failures.isEmpty() ? "jni unknown text: " + checks + " checks passed" : "FAIL " + failures);
            System.exit(failures.isEmpty() ? 0 : 1);
        }
        readContract(contractOf(Path.of(args[0])));
        check("version, as the vector file records it",
                ((Map<?, ?>) VectorFile.read(Path.of(args[0])).get("library")).get("version"), Kdauth.version());
        if (System.getProperty("kdauth.libdir") != null) loadedFrom(System.getProperty("kdauth.libdir"));
        check("abi", 1, Kdauth.abiVersion());
        check("selftest", 0, Kdauth.selftest());
        vectors(Path.of(args[0]));
        kotlinProperties();
        refusals();
        texts();
        threads();
        if (!failures.isEmpty()) {
            failures.stream().limit(30).forEach(f -> System.err.println("FAIL " + f));
            System.err.println("jni test: " + failures.size() + " of " + checks + " checks failed");
            System.exit(1);
        }
        System.out.println("jni test: " + checks + " checks passed");
    }
}
