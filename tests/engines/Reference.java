// Runs every case of the differential table with java.util.regex, in one process, in the form
// reference.py describes (offsets in UTF-16 units). Java has no JSON reader of its own, so each
// case is one line of tab-separated hex UTF-8 fields: expression, subject, options ("g", "m",
// "i" letters), replacement or "-"; each answer is one line of hex UTF-8.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class Reference {
    static String unhex(String h) {
        byte[] b = new byte[h.length() / 2];
        for (int k = 0; k < b.length; ++k) b[k] = (byte) Integer.parseInt(h.substring(2 * k, 2 * k + 2), 16);
        return new String(b, StandardCharsets.UTF_8);
    }

    static String hex(String s) {
        StringBuilder out = new StringBuilder();
        for (byte b : s.getBytes(StandardCharsets.UTF_8)) out.append(String.format("%02x", b));
        return out.toString();
    }

    static String run(String[] f) {
        String options = unhex(f[2]);
        boolean global = options.contains("g");
        int flags = (options.contains("m") ? Pattern.MULTILINE : 0) | (options.contains("i") ? Pattern.CASE_INSENSITIVE : 0);
        try {
            Matcher m = Pattern.compile(unhex(f[0]), flags).matcher(unhex(f[1]));
            if (!f[3].equals("-")) return "=" + (global ? m.replaceAll(unhex(f[3])) : m.replaceFirst(unhex(f[3])));
            List<String> matches = new ArrayList<>();
            while (m.find()) {
                List<String> groups = new ArrayList<>();
                for (int g = 0; g <= m.groupCount(); ++g)
                    groups.add(m.start(g) < 0 ? "-" : m.start(g) + "-" + m.end(g));
                matches.add(String.join(",", groups));
                if (!global) break;
            }
            return String.join(";", matches);
        } catch (IllegalArgumentException | IndexOutOfBoundsException e) {
            return "!";
        }
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;)
            out.append(hex(run(line.split("\t", -1)))).append('\n');
        System.out.print(out);
    }
}
