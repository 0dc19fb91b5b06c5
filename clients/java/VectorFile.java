/*
 * VectorFile: reads vectors/kdauth-vectors.json for the Java checkers (the
 * JNA one, clients/java/KdauthVectors.java, and the JNI one of
 * clients/android): the JDK has no JSON reader, so a small one for the
 * file's plain JSON is below, with the decoding of the file's arguments.
 */
package kdauth.vectors;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

public final class VectorFile {
    private VectorFile() {
    }

    /** The file as a map, after checking its format. */
    public static Map<?, ?> read(Path path) throws java.io.IOException {
        Map<?, ?> file = (Map<?, ?>) parse(Files.readString(path, StandardCharsets.UTF_8));
        if (!"kdauth-vectors".equals(file.get("format")) || !Long.valueOf(1).equals(file.get("formatVersion"))) {
            throw new IllegalStateException("not a kdauth vector file of format 1");
        }
        return file;
    }

    /** A JSON text as maps (member order kept), lists, String, Long, Double, Boolean and null. */
    public static Object parse(String text) {
        return new Json(text).document();
    }

    /** A text of the file as bytes: a string as UTF-8, {"hex"} decoded, null. */
    public static byte[] bytesOf(Object value) {
        if (value == null) return null;
        if (value instanceof String) return ((String) value).getBytes(StandardCharsets.UTF_8);
        return HexFormat.of().parseHex((String) ((Map<?, ?>) value).get("hex"));
    }

    /** Whether an argument is an int64: a number, or {"int64": "<decimal>"}. */
    public static boolean isInt64(Object value) {
        return value instanceof Long || (value instanceof Map && ((Map<?, ?>) value).containsKey("int64"));
    }

    /** An int64 argument: a number, or {"int64": "<decimal>"}. */
    public static long int64(Object value) {
        if (value instanceof Long) return (Long) value;
        return Long.parseLong((String) ((Map<?, ?>) value).get("int64"));
    }

    /** The vector whose answer shows the library's default bases (vectors/README.md). */
    public static Map<?, ?> basesProbe(Map<?, ?> file) {
        for (Object o : (List<?>) file.get("vectors")) {
            if ("policy/bases/null-selects-defaults".equals(((Map<?, ?>) o).get("id"))) return (Map<?, ?>) o;
        }
        throw new IllegalStateException("no probe vector policy/bases/null-selects-defaults");
    }

    /** The library's default bases, read from its answer (a parsed policy) to
     * basesProbe(file): each URL is the base followed by the text that follows
     * the file's base in the recorded answer. */
    public static Map<String, String> libraryBases(Map<?, ?> file, Map<?, ?> answer) {
        Map<?, ?> want = (Map<?, ?>) parse((String) basesProbe(file).get("result"));
        Map<?, ?> fileBases = (Map<?, ?>) file.get("defaultBases");
        Map<String, String> bases = new LinkedHashMap<>();
        String[][] members = {{"distBaseUrl", "userFeedBaseURL"}, {"hubBaseUrl", "playlistsApiURL"}};
        for (String[] m : members) {
            String rest = ((String) want.get(m[1])).substring(((String) fileBases.get(m[0])).length());
            String url = (String) answer.get(m[1]);
            bases.put(m[0], url.endsWith(rest) ? url.substring(0, url.length() - rest.length()) : url);
        }
        return bases;
    }

    /** A reader of plain JSON (RFC 8259): objects keep their member order,
     * integers become Long, other numbers Double. */
    static final class Json {
        private final String s;
        private int i;

        Json(String text) {
            s = text;
        }

        Object document() {
            Object v = value();
            ws();
            if (i != s.length()) throw error("trailing text");
            return v;
        }

        private IllegalArgumentException error(String what) {
            return new IllegalArgumentException("vector file: " + what + " at offset " + i);
        }

        private void ws() {
            while (i < s.length() && " \t\r\n".indexOf(s.charAt(i)) >= 0) i++;
        }

        private boolean eat(char c) {
            ws();
            if (i < s.length() && s.charAt(i) == c) {
                i++;
                return true;
            }
            return false;
        }

        private void expect(char c) {
            if (!eat(c)) throw error("expected '" + c + "'");
        }

        private Object value() {
            ws();
            if (i >= s.length()) throw error("unexpected end");
            char c = s.charAt(i);
            if (c == '{') {
                i++;
                Map<String, Object> m = new LinkedHashMap<>();
                if (eat('}')) return m;
                do {
                    ws();
                    String key = string();
                    expect(':');
                    m.put(key, value());
                } while (eat(','));
                expect('}');
                return m;
            }
            if (c == '[') {
                i++;
                List<Object> l = new ArrayList<>();
                if (eat(']')) return l;
                do {
                    l.add(value());
                } while (eat(','));
                expect(']');
                return l;
            }
            if (c == '"') return string();
            for (String word : new String[] {"true", "false", "null"}) {
                if (s.startsWith(word, i)) {
                    i += word.length();
                    return word.equals("null") ? null : Boolean.valueOf(word.equals("true"));
                }
            }
            int start = i;
            while (i < s.length() && "+-0123456789.eE".indexOf(s.charAt(i)) >= 0) i++;
            String num = s.substring(start, i);
            if (num.isEmpty()) throw error("unexpected character");
            return num.matches("-?\\d+") ? (Object) Long.valueOf(num) : (Object) Double.valueOf(num);
        }

        private String string() {
            if (i >= s.length() || s.charAt(i) != '"') throw error("expected a string");
            i++;
            StringBuilder b = new StringBuilder();
            while (true) {
                if (i >= s.length()) throw error("unterminated string");
                char c = s.charAt(i++);
                if (c == '"') return b.toString();
                if (c != '\\') {
                    b.append(c);
                    continue;
                }
                char e = s.charAt(i++);
                switch (e) {
                    case '"': case '\\': case '/': b.append(e); break;
                    case 'b': b.append('\b'); break;
                    case 'f': b.append('\f'); break;
                    case 'n': b.append('\n'); break;
                    case 'r': b.append('\r'); break;
                    case 't': b.append('\t'); break;
                    case 'u':
                        b.append((char) Integer.parseInt(s.substring(i, i + 4), 16));
                        i += 4;
                        break;
                    default: throw error("bad escape");
                }
            }
        }
    }
}
