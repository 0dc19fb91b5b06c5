/*
 * KdauthVectors: checks every vector of vectors/kdauth-vectors.json against the
 * library through JNA, byte for byte: results, NULL results and the last-error
 * text after each call (the buffer primed as the file's header says).
 *
 *   java -Djna.library.path=<dir of libbrindel-tarnwave-auth-session.so> \
 *        -cp /usr/share/java/jna.jar:<classes> KdauthVectors <vector file>
 *
 * Text arguments are passed as NUL-terminated byte arrays, so that the
 * vectors whose texts are not UTF-8 reach the library unchanged. The file is
 * read by VectorFile.java. Exits 0 when every vector passes.
 */
import com.sun.jna.Function;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;

import static kdauth.vectors.VectorFile.bytesOf;
import static kdauth.vectors.VectorFile.int64;
import static kdauth.vectors.VectorFile.isInt64;

import kdauth.vectors.VectorFile;

public final class KdauthVectors {
    /** The exports the checker itself uses, with byte-array texts. */
    public interface Raw extends Library {
        Pointer kdauth_last_error();
        void kdauth_free(Pointer ptr);
        Pointer kdauth_parse_jwt_claims_json(byte[] jwt, long nowEpoch);
    }

    static final Raw LIB = Native.load("brindel-tarnwave-auth-session", Raw.class);
    /** The same library, for the vectors' calls by export name. */
    static final NativeLibrary NATIVE = NativeLibrary.getInstance("brindel-tarnwave-auth-session");
    /** The exports that return an int; every other returns a char *. */
    static final Set<String> INT_RESULTS = Set.of("kdauth_abi_version", "kdauth_selftest", "kdauth_is_valid_guid");

    /** The bytes of a NUL-terminated text. */
    static byte[] bytesAt(Pointer p) {
        return p.getByteArray(0, (int) p.indexOf(0, (byte) 0));
    }

    /** Copies a result out and releases it; NULL gives null. */
    static byte[] take(Pointer p) {
        if (p == null) return null;
        try {
            return bytesAt(p);
        } finally {
            LIB.kdauth_free(p);
        }
    }

    /** An argument of the file as the export takes it: an int64 as a Long, a
     * text as its bytes and a NUL, null as NULL. */
    static Object arg(Object value) {
        if (isInt64(value)) return int64(value);
        byte[] b = bytesOf(value);
        return b == null ? null : Arrays.copyOf(b, b.length + 1);
    }

    /** Calls the vector's export; gives a Long for int results, byte[] or null for texts. */
    static Object call(String fn, List<?> a) {
        Function f = NATIVE.getFunction(fn);
        Object[] args = a.stream().map(KdauthVectors::arg).toArray();
        if (INT_RESULTS.contains(fn)) return (long) f.invokeInt(args);
        Pointer p = f.invokePointer(args);
        return fn.equals("kdauth_version") ? bytesAt(p) : take(p);  // the version text is not released
    }

    static String show(Object v) {
        if (v instanceof byte[]) return "\"" + new String((byte[]) v, StandardCharsets.UTF_8) + "\"";
        return String.valueOf(v);
    }

    /** The library's default bases, read from its answer to the file's probe
     * vector (vectors/README.md): each URL is the base followed by the text
     * that follows the file's base in the recorded answer. */
    static Map<String, String> libraryBases(Map<?, ?> file) {
        Map<?, ?> probe = VectorFile.basesProbe(file);
        byte[] answer = (byte[]) call((String) probe.get("fn"), (List<?>) probe.get("args"));
        return VectorFile.libraryBases(file, (Map<?, ?>) VectorFile.parse(new String(answer, StandardCharsets.UTF_8)));
    }

    public static void main(String[] args) throws Exception {
        Map<?, ?> file = VectorFile.read(Path.of(args[0]));
        Map<?, ?> library = (Map<?, ?>) file.get("library");
        if (!library.get("version").equals(new String(bytesAt(NATIVE.getFunction("kdauth_version").invokePointer(new Object[0])),
                StandardCharsets.UTF_8))) {
            throw new IllegalStateException("the library's version is not the file's " + library.get("version"));
        }
        byte[] primed = ((String) file.get("primedLastError")).getBytes(StandardCharsets.UTF_8);
        List<?> vectors = (List<?>) file.get("vectors");
        List<String> failures = new ArrayList<>();
        // a build with other default bases skips the vectors that depend on them
        Map<String, String> bases = libraryBases(file);
        // (KDAUTH_VECTORS_OTHER_BASES=1 takes the library's as other ones: the skip's own test)
        boolean otherBases = "1".equals(System.getenv("KDAUTH_VECTORS_OTHER_BASES")) || !bases.equals(file.get("defaultBases"));
        int skipped = 0;
        for (Object o : vectors) {
            Map<?, ?> v = (Map<?, ?>) o;
            if (otherBases && Boolean.TRUE.equals(v.get("usesDefaultBases"))) {
                skipped++;
                continue;
            }
            String fn = (String) v.get("fn");
            LIB.kdauth_parse_jwt_claims_json(null, 0);  // leaves the primed text
            if (!Arrays.equals(bytesAt(LIB.kdauth_last_error()), primed)) throw new IllegalStateException("priming");
            Object got = call(fn, (List<?>) v.get("args"));
            byte[] lastError = bytesAt(LIB.kdauth_last_error());
            Object result = v.get("result");
            boolean same = result instanceof Long ? result.equals(got)
                    : Arrays.equals(bytesOf(result), (byte[]) got);
            if (!same || !Arrays.equals(lastError, bytesOf(v.get("lastError")))) {
                failures.add(v.get("id") + ": want " + show(result instanceof Long ? result : bytesOf(result))
                        + " and last error \"" + v.get("lastError") + "\", got " + show(got)
                        + " and \"" + new String(lastError, StandardCharsets.UTF_8) + "\"");
            }
        }
        if (vectors.size() != ((Long) file.get("count")).intValue()) failures.add("count differs from the vectors");
        if (!failures.isEmpty()) {
            failures.stream().limit(20).forEach(f -> System.err.println("FAIL " + f));
            System.err.println("java vectors: " + failures.size() + " of " + vectors.size() + " failed");
            System.exit(1);
        }
        if (otherBases) {
            System.out.println("java vectors: skipped " + skipped + " vectors that depend on the default bases: the library's are "
                    + bases + ", the file's " + file.get("defaultBases"));
        }
        System.out.println("java vectors: " + (vectors.size() - skipped) + " vectors passed");
    }
}
