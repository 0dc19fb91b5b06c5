package com.tarnwave.kdauth;

import java.nio.charset.StandardCharsets;

/** UTF-8 both ways, strictly: what crosses to the library is exactly the text. */
final class Text {
    private Text() {
    }

    /**
     * The UTF-8 bytes of a text; null stays null. Refuses a text that holds
     * U+0000 (the library would see it end there) or a lone surrogate (it has
     * no UTF-8 form; String.getBytes writes '?' for it, which the round trip
     * below tells from a '?' of the text's own).
     */
    static byte[] utf8(String what, String s) {
        if (s == null) return null;
        if (s.indexOf('\0') >= 0) throw new IllegalArgumentException(what + " holds U+0000");
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        // decoding and comparing run on the platform's vectorised loops, far
        // faster than a strict CharsetEncoder
        if (!new String(b, StandardCharsets.UTF_8).equals(s)) {
            throw new IllegalArgumentException(what + " holds a lone surrogate");
        }
        return b;
    }

    /**
     * The texts that the JNI glue packed into one array: for each a 4-byte
     * big-endian length (-1 for null), then its UTF-8 bytes.
     */
    static String[] unpack(byte[] b, int count) {
        String[] out = new String[count];
        int k = 0;
        for (int i = 0; i < count; i++) {
            int n = (b[k] & 0xFF) << 24 | (b[k + 1] & 0xFF) << 16 | (b[k + 2] & 0xFF) << 8 | (b[k + 3] & 0xFF);
            k += 4;
            if (n >= 0) {
                out[i] = new String(b, k, n, StandardCharsets.UTF_8);
                k += n;
            }
        }
        return out;
    }

    /** How many texts b packs. */
    static int packedCount(byte[] b) {
        int count = 0;
        for (int k = 0; k < b.length; count++) {
            int n = (b[k] & 0xFF) << 24 | (b[k + 1] & 0xFF) << 16 | (b[k + 2] & 0xFF) << 8 | (b[k + 3] & 0xFF);
            k += 4 + Math.max(n, 0);
        }
        return count;
    }

    /** A text the library wrote (always UTF-8); null stays null. */
    static String of(byte[] b) {
        return b == null ? null : new String(b, StandardCharsets.UTF_8);
    }

    /** Refuses a password that holds U+0000 or a lone surrogate, without copying it. */
    static void checkPassword(char[] p) {
        if (p == null) return;
        for (int i = 0; i < p.length; i++) {
            char c = p[i];
            if (c == '\0') throw new IllegalArgumentException("password holds U+0000");
            if (Character.isHighSurrogate(c) && i + 1 < p.length && Character.isLowSurrogate(p[i + 1])) {
                i++;
            } else if (Character.isSurrogate(c)) {
                throw new IllegalArgumentException("password holds a lone surrogate");
            }
        }
    }
}
