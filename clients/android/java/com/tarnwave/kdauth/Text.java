package com.tarnwave.kdauth;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/** UTF-8 both ways, strictly: what crosses to the library is exactly the text. */
final class Text {
    private Text() {
    }

    /**
     * The UTF-8 bytes of a text; null stays null. Refuses a text that holds
     * U+0000 (the library would see it end there) or a lone surrogate (it has
     * no UTF-8 form; a lenient encoder would send '?' instead).
     */
    static byte[] utf8(String what, String s) {
        if (s == null) return null;
        if (s.indexOf('\0') >= 0) throw new IllegalArgumentException(what + " holds U+0000");
        try {
            ByteBuffer b = StandardCharsets.UTF_8.newEncoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .encode(CharBuffer.wrap(s));
            byte[] out = new byte[b.remaining()];
            b.get(out);
            return out;
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException(what + " holds a lone surrogate", e);
        }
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
