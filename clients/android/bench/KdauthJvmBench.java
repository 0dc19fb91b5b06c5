package com.tarnwave.kdauth;

import com.google.gson.Gson;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

import org.json.JSONArray;
import org.json.JSONObject;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.Locale;
import java.util.function.Supplier;

/**
 * The session policy from Java, side by side on the host JVM: the typed API
 * (Kdauth.sessionPolicy), its text form (sessionPolicyJson), the library
 * called through JNA's direct mapping (the text), and what an Android
 * developer would write without the library: the payload read with org.json
 * (Android's own, Debian's libandroid-json-java) or with Gson's data binding,
 * and the policy written by hand. Each is checked against the typed result
 * first; then every contender runs in turn, round after round, and the median
 * time per call of its rounds is printed. It prints, it asserts no time.
 *
 *   java -Djava.library.path=DIR -cp CLASSES:jna.jar:android-json.jar:gson.jar \
 *       com.tarnwave.kdauth.KdauthJvmBench [C_CALL_PROGRAM]
 *
 * C_CALL_PROGRAM (clients/android/bench/policy_call.c, built against the same
 * library) times the C call alone with the same tokens, for the last rows.
 */
public final class KdauthJvmBench {
    static final long NOW = 1700003600L;
    static final String DIST = "https://dist.example.com/";
    static final String HUB = "https://hub.example.com";
    static final String GUID = "3f2b8c1e-9a4d-4e7b-b6c2-5d1e8f0a7c93";
    static final int ROUNDS = Integer.getInteger("kdauth.bench.rounds", 11);
    static final long ROUND_NS = Long.getLong("kdauth.bench.round_ms", 40L) * 1_000_000L;

    /** The tokens of bench/bench_cases.cpp: seven permissions, or 201 (the last "admin"). */
    static String token(boolean large) {
        List<String> perms = new ArrayList<>();
        if (large) {
            String[] areas = {"library", "playlists", "wishlist", "feeds", "world", "search", "devices", "downloads"};
            for (int i = 0; i < 200; i++) {
                perms.add(String.format(Locale.ROOT, "%s:collection-%03d:%s", areas[i % 8], i, i % 2 == 1 ? "write" : "read"));
            }
            perms.add("admin");
        } else {
            perms.addAll(Arrays.asList("library:read", "library:write", "playlists:read", "playlists:write",
                    "wishlist:read", "wishlist:write", "feeds:custom"));
        }
        StringBuilder p = new StringBuilder("{\"sub\":\"" + GUID + "\",\"email\":\"mara.lindqvist@example.com\","
                + "\"iss\":\"https://auth.example.com\",\"aud\":\"player\",\"iat\":1700000000,\"exp\":1700086400,"
                + "\"name\":\"Mara Lindqvist\",\"locale\":\"sv-SE\",\"permissions\":[");
        for (int i = 0; i < perms.size(); i++) p.append(i > 0 ? ",\"" : "\"").append(perms.get(i)).append('"');
        p.append("]}");
        return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
                + Base64.getUrlEncoder().withoutPadding().encodeToString(p.toString().getBytes(StandardCharsets.UTF_8))
                + ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    }

    // --- the library through JNA's direct mapping ---------------------------------
    static final class Jna {
        static {
            Native.register("brindel-tarnwave-auth-session");
        }

        static native Pointer kdauth_session_policy_json(String jwt, long now, String dist, String hub);

        static native void kdauth_free(Pointer p);

        static String policyJson(String token) {
            Pointer p = kdauth_session_policy_json(token, NOW, DIST, HUB);
            try {
                return p.getString(0, "UTF-8");
            } finally {
                kdauth_free(p);
            }
        }
    }

    // --- a policy written by hand, as without the library -------------------------
    /** The members of a policy, in the document's order. */
    static Object[] policy(String sub, String email, boolean admin) {
        String dist = trim(DIST);
        String hub = trim(HUB);
        return new Object[] {"signed_in", true, admin, true, true, true, true, sub, email, dist + "/music/" + sub,
            hub + "/playlists/api?format=json", hub + "/world/api", hub + "/search/api", hub + "/wishlist/api/mine"};
    }

    static final Object[] GUEST = {"guest", false, false, false, false, true, true, null, null, null, null, null,
        null, null};

    static String trim(String base) {
        int n = base.length();
        while (n > 0 && base.charAt(n - 1) == '/') n--;
        return base.substring(0, n);
    }

    static boolean isGuid(String s) {
        if (s == null || s.length() != 36) return false;
        for (int i = 0; i < 36; i++) {
            char c = s.charAt(i);
            boolean dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? c != '-' : Character.digit(c, 16) < 0) return false;
        }
        return true;
    }

    /** The payload's JSON text, or null for a token without a payload segment. */
    static String payload(String token) {
        int a = token.indexOf('.');
        int b = token.indexOf('.', a + 1);
        if (a <= 0 || b <= a + 1) return null;
        return new String(Base64.getUrlDecoder().decode(token.substring(a + 1, b)), StandardCharsets.UTF_8);
    }

    static Object[] orgJsonPolicy(String token) {
        try {
            return orgJsonPolicyOf(token);
        } catch (org.json.JSONException e) {
            return GUEST;
        }
    }

    static Object[] orgJsonPolicyOf(String token) throws org.json.JSONException {
        String json = payload(token);
        if (json == null) return GUEST;
        JSONObject o = new JSONObject(json);
        String sub = o.optString("sub", "");
        long exp = o.optLong("exp", 0);
        if (!isGuid(sub) || (NOW > 0 && exp > 0 && NOW >= exp)) return GUEST;
        boolean admin = false;
        JSONArray perms = o.optJSONArray("permissions");
        for (int i = 0; perms != null && i < perms.length(); i++) admin |= "admin".equals(perms.opt(i));
        return policy(sub, o.optString("email", ""), admin);
    }

    /** Gson's data binding of the payload's members that the policy reads. */
    static final class Payload {
        String sub;
        String email;
        long exp;
        List<String> permissions;
    }

    static final Gson GSON = new Gson();

    static Object[] gsonPolicy(String token) {
        String json = payload(token);
        if (json == null) return GUEST;
        Payload p = GSON.fromJson(json, Payload.class);
        if (!isGuid(p.sub) || (NOW > 0 && p.exp > 0 && NOW >= p.exp)) return GUEST;
        boolean admin = p.permissions != null && p.permissions.contains("admin");
        return policy(p.sub, p.email == null ? "" : p.email, admin);
    }

    static Object[] members(SessionPolicy p) {
        return new Object[] {p.getMode(), p.isSignedIn(), p.isAdmin(), p.getCanUseCloudLibrary(),
            p.getCanUseWishlist(), p.getCanImportLocalFiles(), p.getCanAddCustomFeeds(), p.getUserId(), p.getEmail(),
            p.getUserFeedBaseURL(), p.getPlaylistsApiURL(), p.getWorldApiURL(), p.getSearchApiURL(),
            p.getWishlistApiURL()};
    }

    // --- timing -------------------------------------------------------------------------
    static volatile Object sink;

    /** ns per call of one round of about ROUND_NS. */
    static double round(Supplier<?> f, int calls) {
        long t0 = System.nanoTime();
        for (int i = 0; i < calls; i++) sink = f.get();
        return (System.nanoTime() - t0) / (double) calls;
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    public static void main(String[] args) throws Exception {
        String cCall = args.length > 0 ? args[0] : null;
        String[] names = {"typed sessionPolicy", "text sessionPolicyJson", "JNA direct mapping (text)",
            "org.json + hand-written policy", "Gson binding + hand-written policy", "one crossing with a byte[]"};
        List<String> failures = new ArrayList<>();
        System.out.println("JVM: " + System.getProperty("java.vm.name") + " " + System.getProperty("java.version")
                + "; median of " + ROUNDS + " alternating rounds of about " + ROUND_NS / 1_000_000 + " ms");
        for (boolean large : new boolean[] {false, true}) {
            String tok = token(large);
            byte[] guid = GUID.getBytes(StandardCharsets.UTF_8);
            List<Supplier<?>> f = List.of(
                    () -> Kdauth.sessionPolicy(tok, NOW, DIST, HUB),
                    () -> Kdauth.sessionPolicyJson(tok, NOW, DIST, HUB),
                    () -> Jna.policyJson(tok),
                    () -> orgJsonPolicy(tok),
                    () -> gsonPolicy(tok),
                    () -> KdauthNative.isValidGuid(guid));
            // checked equal first
            Object[] want = members(Kdauth.sessionPolicy(tok, NOW, DIST, HUB));
            String text = Kdauth.sessionPolicyJson(tok, NOW, DIST, HUB);
            if (!"signed_in".equals(want[0])) failures.add("the benchmark token is not signed in");
            if (!text.equals(Jna.policyJson(tok))) failures.add("JNA's text differs from sessionPolicyJson");
            if (!Arrays.equals(want, orgJsonPolicy(tok))) failures.add("org.json's policy differs from the typed one");
            if (!Arrays.equals(want, gsonPolicy(tok))) failures.add("Gson's policy differs from the typed one");
            if (!failures.isEmpty()) break;
            // warm up, and the calls per round
            int[] calls = new int[f.size()];
            for (int i = 0; i < f.size(); i++) {
                int n = 1;
                while (true) {
                    long t0 = System.nanoTime();
                    round(f.get(i), n);
                    long dt = System.nanoTime() - t0;
                    if (dt > ROUND_NS / 4) {
                        calls[i] = (int) Math.max(1, n * (ROUND_NS / (double) dt));
                        break;
                    }
                    n *= 2;
                }
            }
            double[][] ns = new double[f.size()][ROUNDS];
            for (int r = 0; r < ROUNDS; r++) {
                for (int i = 0; i < f.size(); i++) ns[i][r] = round(f.get(i), calls[i]);
            }
            double[] med = new double[f.size()];
            for (int i = 0; i < f.size(); i++) med[i] = median(ns[i]);
            System.out.printf(Locale.ROOT, "%n%s token (%d characters, %d permissions)%n", large ? "large" : "typical",
                    tok.length(), large ? 201 : 7);
            System.out.printf(Locale.ROOT, "| %-36s | %10s | %8s |%n", "call", "ns/call", "/ typed");
            for (int i = 0; i < f.size(); i++) {
                System.out.printf(Locale.ROOT, "| %-36s | %,10.0f | %7.2fx |%n", names[i], med[i], med[i] / med[0]);
            }
            if (cCall != null) {
                Process p = new ProcessBuilder(cCall, tok, Long.toString(NOW), DIST, HUB).redirectErrorStream(true)
                        .start();
                String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).strip();
                if (p.waitFor() != 0 || !out.matches("[0-9.]+")) {
                    failures.add("the C call program: " + out);
                    break;
                }
                double c = Double.parseDouble(out);
                System.out.printf(Locale.ROOT, "| %-36s | %,10.0f | %7.2fx |%n", "the C call alone (" + cCall.replaceAll(".*/", "") + ")", c, c / med[0]);
                System.out.printf(Locale.ROOT, "typed / (C call + one crossing): %.2fx%n", med[0] / (c + med[5]));
            }
        }
        if (!failures.isEmpty()) {
            for (String s : failures) System.out.println("FAIL: " + s);
            System.exit(1);
        }
    }
}
