/*
 * KdauthLoadTest: loading the JNI glue when the package lost a class or a
 * constructor that JNI_OnLoad looks up (what a shrinker does without the keep
 * rules). Each case copies the package's classes without that class (or with
 * a LoginRequest whose constructor differs), loads the library in a JVM of
 * its own under -Xcheck:jni and expects exactly one line from it: the one
 * Java error that the first call gets, naming what is missing, with no
 * CheckJNI report (a JNI call made with an exception pending is fatal on ART
 * with CheckJNI). A case with nothing removed must load.
 *
 *   java -Djava.library.path=<dir of both libraries> -cp <classes>:<test classes> \
 *        com.tarnwave.kdauth.KdauthLoadTest <classes>
 */
package com.tarnwave.kdauth;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;

public final class KdauthLoadTest {
    private static final String PKG = "com/tarnwave/kdauth/";

    /** A LoginRequest that R8 left without the constructor the glue makes it with. */
    private static final String STUB_LOGIN_REQUEST = "package com.tarnwave.kdauth;\n"
            + "public final class LoginRequest { LoginRequest(String method) { } }\n";

    /** In the JVM of a case: the first call into the package, and what it gave. */
    static void probe() {
        try {
            System.out.println("probe: loaded, abi " + Kdauth.abiVersion());
        } catch (Throwable t) {
            System.out.println("probe: " + t);
        }
    }

    /** The output of one JVM that loads the package from `classes`. */
    static String run(Path classes) throws IOException, InterruptedException {
        String testClasses = Path.of(KdauthLoadTest.class.getProtectionDomain().getCodeSource().getLocation()
                .getPath()).toString();
        // kdauth.jvm.launcher: what runs a JVM of this one's architecture
        // here, such as "qemu-arm -L /usr/arm-linux-gnueabihf" (none: the
        // JVM's own binary runs as it is)
        List<String> cmd = new ArrayList<>();
        String launcher = System.getProperty("kdauth.jvm.launcher", "").strip();
        if (!launcher.isEmpty()) cmd.addAll(Arrays.asList(launcher.split(" +")));
        cmd.addAll(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xcheck:jni", "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", classes + File.pathSeparator + testClasses, KdauthLoadTest.class.getName(), "--probe"));
        ProcessBuilder pb = new ProcessBuilder(cmd);
        pb.redirectErrorStream(true);
        Process p = pb.start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        p.waitFor();
        return out.strip();
    }

    static void copyTree(Path from, Path to) throws IOException {
        try (Stream<Path> files = Files.walk(from)) {
            for (Path f : (Iterable<Path>) files::iterator) {
                Path t = to.resolve(from.relativize(f).toString());
                if (Files.isDirectory(f)) {
                    Files.createDirectories(t);
                } else {
                    Files.copy(f, t, StandardCopyOption.REPLACE_EXISTING);
                }
            }
        }
    }

    static void deleteTree(Path dir) throws IOException {
        try (Stream<Path> files = Files.walk(dir)) {
            for (Path f : (Iterable<Path>) files.sorted(Comparator.reverseOrder())::iterator) Files.delete(f);
        }
    }

    /** Compiles the stub LoginRequest into classes/com/tarnwave/kdauth/. */
    static void compileStub(Path dir, Path classes) throws IOException {
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        if (javac == null) throw new IllegalStateException("no Java compiler here: set kdauth.stub.dir");
        Path src = dir.resolve("LoginRequest.java");
        Files.writeString(src, STUB_LOGIN_REQUEST);
        if (javac.run(null, null, null, "--release", "11", "-d", classes.toString(), src.toString()) != 0) {
            throw new IllegalStateException("the stub LoginRequest does not compile");
        }
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("--probe")) {
            probe();
            return;
        }
        if (args[0].equals("--stub")) {
            // for a Java runtime without a compiler: -Dkdauth.stub.dir=DIR
            Path dir = Path.of(args[1]);
            Files.createDirectories(dir);
            compileStub(dir, dir);
            return;
        }
        String stubDir = System.getProperty("kdauth.stub.dir");
        Path classes = Path.of(args[0]);
        // {what the case removes, the one line the JVM must print}
        String[][] cases = {
            {"", "probe: loaded, abi 1"},
            {"Claims", "probe: java.lang.NoClassDefFoundError: com/tarnwave/kdauth/Claims"},
            {"SessionPolicy", "probe: java.lang.NoClassDefFoundError: com/tarnwave/kdauth/SessionPolicy"},
            {"LoginRequest", "probe: java.lang.NoClassDefFoundError: com/tarnwave/kdauth/LoginRequest"},
            {"KdauthException", "probe: java.lang.NoClassDefFoundError: com/tarnwave/kdauth/KdauthException"},
            {"LoginRequest.<init>", "probe: java.lang.NoSuchMethodError: "},
        };
        List<String> failures = new ArrayList<>();
        for (String[] c : cases) {
            Path dir = Files.createTempDirectory("kdauth-load-");
            try {
                Path copy = dir.resolve("classes");
                copyTree(classes, copy);
                if (c[0].endsWith(".<init>")) {
                    if (stubDir != null) {
                        Files.copy(Path.of(stubDir, PKG + "LoginRequest.class"), copy.resolve(PKG + "LoginRequest.class"),
                                StandardCopyOption.REPLACE_EXISTING);
                    } else {
                        compileStub(dir, copy);
                    }
                } else if (!c[0].isEmpty()) {
                    Files.delete(copy.resolve(PKG + c[0] + ".class"));
                }
                String out = run(copy);
                boolean ok = c[0].endsWith(".<init>")
                        ? out.startsWith(c[1]) && out.contains("<init>") && !out.contains("\n")
                        : out.equals(c[1]);
                String what = c[0].isEmpty() ? "nothing removed" : c[0] + " removed";
                System.out.println("onload test: " + what + ": " + (ok ? "ok" : "FAIL"));
                if (!ok) failures.add(what + ": want the one line <" + c[1] + (c[0].endsWith(".<init>") ? "...>" : ">")
                        + ", got:\n" + out);
            } finally {
                deleteTree(dir);
            }
        }
        if (!failures.isEmpty()) {
            for (String f : failures) System.err.println("FAIL " + f);
            System.err.println("onload test: " + failures.size() + " of " + cases.length + " cases failed");
            System.exit(1);
        }
        System.out.println("onload test: " + cases.length + " cases passed");
    }
}
