// java.util.regex, serving the program over stdin/stdout. The frame layout is the one
// engines/HelperProtocol.h describes: every frame is a little-endian u32 length and that many
// bytes. Texts travel as UTF-8; offsets go back in UTF-16 units, Java's own, and the program
// turns them into bytes.
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public final class NimraJava {
    static final int GLOBAL = 1, MULTILINE = 2, CASE_SENSITIVE = 4, KEPT_SUBJECT = 8;
    // The subject of the last request that carried one, decoded: a request with KEPT_SUBJECT
    // means it again, and is spared sending and decoding megabytes.
    static String kept = null;
    static final byte OK = 0, REFUSED = 1, FAILED = 2, UTF16_UNITS = 2;
    static final int UNSET = 0xFFFFFFFF;

    public static void main(String[] args) throws IOException {
        DataInputStream in = new DataInputStream(new FileInputStream(FileDescriptor.in));
        OutputStream out = new BufferedOutputStream(new java.io.FileOutputStream(FileDescriptor.out), 1 << 16);
        writeFrame(out, List.of("NIMRA-HELPER 1".getBytes(StandardCharsets.UTF_8)));
        for (;;) {
            byte[] head = new byte[4];
            try {
                in.readFully(head);
            } catch (EOFException e) {
                return;
            }
            byte[] body = new byte[ByteBuffer.wrap(head).order(ByteOrder.LITTLE_ENDIAN).getInt()];
            in.readFully(body);
            writeFrame(out, handle(body));
        }
    }

    static void writeFrame(OutputStream out, List<byte[]> parts) throws IOException {
        int total = 0;
        for (byte[] p : parts) total += p.length;
        out.write(u32(total));
        for (byte[] p : parts) out.write(p);
        out.flush();
    }

    static byte[] u32(int v) {
        return ByteBuffer.allocate(4).order(ByteOrder.LITTLE_ENDIAN).putInt(v).array();
    }

    static byte[] text(String s) {
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return ByteBuffer.allocate(4 + b.length).order(ByteOrder.LITTLE_ENDIAN).putInt(b.length).put(b).array();
    }

    static List<byte[]> handle(byte[] body) {
        ByteBuffer b = ByteBuffer.wrap(body).order(ByteOrder.LITTLE_ENDIAN);
        byte op = b.get();
        int flags = b.get();
        String[] fields = new String[3];
        for (int k = 0; k < 3; ++k) {
            int n = b.getInt();
            if (k != 1 || (flags & KEPT_SUBJECT) == 0)
                fields[k] = new String(body, b.position(), n, StandardCharsets.UTF_8);
            b.position(b.position() + n);
        }
        if (fields[1] != null) kept = fields[1];
        fields[1] = kept;
        if (fields[1] == null) return List.of(new byte[] {FAILED}, text("no subject kept"));
        try {
            int javaFlags = ((flags & MULTILINE) != 0 ? Pattern.MULTILINE : 0)
                | ((flags & CASE_SENSITIVE) != 0 ? 0 : Pattern.CASE_INSENSITIVE);
            Pattern p = Pattern.compile(fields[0], javaFlags);
            Matcher m = p.matcher(fields[1]);
            if (op == 'S') return search(p, m, fields[1], (flags & GLOBAL) != 0);
            String result = (flags & GLOBAL) != 0 ? m.replaceAll(fields[2]) : m.replaceFirst(fields[2]);
            return List.of(new byte[] {OK}, text(result));
        } catch (IllegalArgumentException | IndexOutOfBoundsException e) {
            return List.of(new byte[] {REFUSED}, text(String.valueOf(e.getMessage())));
        } catch (StackOverflowError | OutOfMemoryError e) {
            return List.of(new byte[] {FAILED}, text(e.toString()));
        }
    }

    // Java steps one UTF-16 unit after an empty match, so it finds empty matches between the
    // halves of a character beyond U+FFFF. The program's text has no such position: those
    // matches are left out.
    static boolean splitsCharacter(String text, int k) {
        return k > 0 && k < text.length() && Character.isLowSurrogate(text.charAt(k))
            && Character.isHighSurrogate(text.charAt(k - 1));
    }

    static List<byte[]> search(Pattern p, Matcher m, String text, boolean global) {
        int groups = m.groupCount();
        String[] names = groupNames(p.pattern(), groups);
        int[] out = new int[Math.max(2 * (groups + 1), 1 << 16)];
        int used = 0, count = 0;
        while (m.find()) {
            if (splitsCharacter(text, m.start()) || splitsCharacter(text, m.end())) continue;
            if (used + 2 * (groups + 1) > out.length) out = java.util.Arrays.copyOf(out, out.length * 2);
            for (int k = 0; k <= groups; ++k) {
                int s = m.start(k);
                out[used++] = s < 0 ? UNSET : s;
                out[used++] = s < 0 ? UNSET : m.end(k);
            }
            ++count;
            if (!global) break;
        }
        List<byte[]> parts = new ArrayList<>();
        parts.add(new byte[] {OK, UTF16_UNITS});
        parts.add(u32(groups));
        for (int k = 1; k <= groups; ++k) parts.add(text(names[k]));
        parts.add(u32(count));
        ByteBuffer offsets = ByteBuffer.allocate(used * 4).order(ByteOrder.LITTLE_ENDIAN);
        offsets.asIntBuffer().put(out, 0, used);
        parts.add(offsets.array());
        return parts;
    }

    // Capturing groups and their names in source order: escapes, \Q...\E quotes and nested
    // classes are skipped; anything unexpected leaves the names empty.
    static String[] groupNames(String source, int groups) {
        List<String> names = new ArrayList<>();
        names.add("");
        int classDepth = 0;
        for (int i = 0; i < source.length(); ++i) {
            char c = source.charAt(i);
            if (c == '\\') {
                if (i + 1 < source.length() && source.charAt(i + 1) == 'Q') {
                    int end = source.indexOf("\\E", i + 2);
                    i = end < 0 ? source.length() : end + 1;
                } else {
                    ++i;
                }
                continue;
            }
            if (c == '[') { ++classDepth; continue; }
            if (classDepth > 0) { if (c == ']') --classDepth; continue; }
            if (c != '(') continue;
            if (i + 1 >= source.length() || source.charAt(i + 1) != '?') { names.add(""); continue; }
            if (i + 3 < source.length() && source.charAt(i + 2) == '<' && source.charAt(i + 3) != '='
                && source.charAt(i + 3) != '!') {
                int end = source.indexOf('>', i + 3);
                names.add(end < 0 ? "" : source.substring(i + 3, end));
            }
        }
        if (names.size() != groups + 1) {
            String[] empty = new String[groups + 1];
            java.util.Arrays.fill(empty, "");
            return empty;
        }
        return names.toArray(new String[0]);
    }
}
