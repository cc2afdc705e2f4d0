// The flavors' engines against the languages' own processes:
//   bench_flavors FILE [ROUNDS]
// For each flavor: the first run of a fresh engine (helper start included), then `\w+` find-all
// over FILE through the warm engine, median of ROUNDS. Beside it the language's own process
// doing the same find-all and writing every match's offsets (whole process, and its find-all
// alone as it reports it on stderr). RE2 has no peer process; PHP's engine runs in-process, its
// peer is php itself.

#include "engines/Engine.h"
#include "engines/HelperProcess.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace nimra::engines;

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const char* kPythonPeer =
    "import re,sys,time\n"
    "from array import array\n"
    "s=open(sys.argv[1],encoding='utf-8').read()\n"
    "t=time.perf_counter()\n"
    "out=array('I')\n"
    "for m in re.finditer(r'\\w+',s): out.extend(m.span())\n"
    "sys.stdout.buffer.write(out.tobytes())\n"
    "sys.stderr.write('%.1f\\n'%((time.perf_counter()-t)*1000))\n";

const char* kNodePeer =
    "const fs=require('fs');const s=fs.readFileSync(process.argv[1],'utf8');"
    "const t=process.hrtime.bigint();let out=new Uint32Array(1024),n=0;"
    "for(const m of s.matchAll(/\\w+/gu)){if(n+2>out.length){const b=new Uint32Array(out.length*2);"
    "b.set(out);out=b;}out[n++]=m.index;out[n++]=m.index+m[0].length;}"
    "fs.writeSync(1,Buffer.from(out.buffer,0,n*4));"
    "process.stderr.write((Number(process.hrtime.bigint()-t)/1e6).toFixed(1)+'\\n')";

// Java launches a source file; the compile at launch is its own start-up cost, so the inner
// figure is the one to compare.
const char* kJavaPeer =
    "import java.nio.file.*;import java.util.regex.*;public class Peer{public static void main(String[] a)"
    "throws Exception{String s=Files.readString(Path.of(a[0]));long t=System.nanoTime();int[] out=new int[1024];"
    "int n=0;Matcher m=Pattern.compile(\"\\\\w+\").matcher(s);while(m.find()){if(n+2>out.length)"
    "out=java.util.Arrays.copyOf(out,out.length*2);out[n++]=m.start();out[n++]=m.end();}"
    "java.nio.ByteBuffer b=java.nio.ByteBuffer.allocate(n*4);b.asIntBuffer().put(out,0,n);"
    "System.out.write(b.array());System.out.flush();"
    "System.err.printf(\"%.1f%n\",(System.nanoTime()-t)/1e6);}}";

// Go builds its peer once, before the rounds: the compile is no part of Go's own find-all.
const char* kGoPeer =
    "package main\nimport(\"encoding/binary\";\"fmt\";\"os\";\"regexp\";\"time\")\n"
    "func main(){b,_:=os.ReadFile(os.Args[1]);s:=string(b);t:=time.Now()\n"
    "all:=regexp.MustCompile(`\\w+`).FindAllStringIndex(s,-1)\n"
    "out:=make([]byte,0,8*len(all))\n"
    "for _,m:=range all{out=binary.LittleEndian.AppendUint32(out,uint32(m[0]))\n"
    "out=binary.LittleEndian.AppendUint32(out,uint32(m[1]))}\n"
    "os.Stdout.Write(out)\n"
    "fmt.Fprintf(os.Stderr,\"%.1f\\n\",float64(time.Since(t).Microseconds())/1000)}\n";

// Ruby 3.1 counts a match's offsets in characters from the start of the text, which makes
// MatchData#offset quadratic on text beyond ASCII; a Ruby programmer walks with a
// StringScanner, whose positions are bytes.
const char* kRubyPeer =
    "require 'strscan';s=File.read(ARGV[0],encoding:'UTF-8');t=Process.clock_gettime(Process::CLOCK_MONOTONIC);"
    "ss=StringScanner.new(s,fixed_anchor:true);o=[];"
    "while ss.scan_until(/\\w+/);o<<ss.pos-ss.matched_size<<ss.pos;end;"
    "$stdout.binmode.write(o.pack('V*'));"
    "$stderr.puts format('%.1f',(Process.clock_gettime(Process::CLOCK_MONOTONIC)-t)*1000)";

// PHP's cycle collector runs over and over while a million match arrays are made; a batch job
// turns it off (-d zend.enable_gc=0), which makes the peer five times faster.
const char* kPhpPeer =
    "$s=file_get_contents($argv[1]);$t=hrtime(true);"
    "preg_match_all('/\\w+/u',$s,$m,PREG_OFFSET_CAPTURE);$o=[];"
    "foreach($m[0] as $x){$o[]=$x[1];$o[]=$x[1]+strlen($x[0]);}"
    "fwrite(STDOUT,pack('V*',...$o));"
    "fwrite(STDERR,sprintf(\"%.1f\\n\",(hrtime(true)-$t)/1e6));";

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Whole-process wall time of the peer, and the find-all time it reports.
std::pair<double, double> runPeer(const std::string& command)
{
    const auto t = Clock::now();
    FILE* p = ::popen(("(" + command + ") 2>&1 >/dev/null").c_str(), "r");
    double inner = 0;
    if (p) {
        if (std::fscanf(p, "%lf", &inner) != 1)
            inner = -1;
        ::pclose(p);
    }
    return {msSince(t), inner};
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_flavors FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    auto text = nimra::file::readAll(argv[1]);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string file = argv[1];
    std::printf("%-11s %10s %12s %12s %14s %10s %8s\n", "flavor", "first ms", "find-all ms", "peer ms",
                "peer inner ms", "matches", "ratio");
    // The Go peer's program, built once into a temporary folder.
    std::string goPeer;
    if (const std::string go = findRuntime("go"); !go.empty()) {
        char dir[] = "/tmp/nimra-bench-go-XXXXXX";
        if (::mkdtemp(dir)) {
            const std::string d = dir;
            if (FILE* f = std::fopen((d + "/peer.go").c_str(), "w")) {
                std::fputs(kGoPeer, f);
                std::fclose(f);
                const std::string build = "cd " + d + " && GO111MODULE=off GOCACHE=" + d + "/cache " + go +
                                          " build -o peer peer.go && rm -rf cache";
                if (std::system(build.c_str()) == 0)
                    goPeer = d + "/peer";
            }
        }
    }
    for (const auto& info : flavors()) {
        if (!flavorAvailable(info.flavor)) {
            std::printf("%-11s not available (%s)\n", info.name, info.package);
            continue;
        }
        auto engine = makeEngine(info.flavor);
        auto t = Clock::now();
        if (!engine->search("\\w+", "first run", {}, {})) {
            std::printf("%-11s first run failed\n", info.name);
            continue;
        }
        const double first = msSince(t);
        std::vector<double> ours, peer, peerInner;
        std::size_t count = 0;
        for (int r = 0; r < rounds; ++r) {
            t = Clock::now();
            const auto result = engine->search("\\w+", *text, {}, {});
            ours.push_back(msSince(t));
            if (!result) {
                std::printf("%-11s failed: %s\n", info.name, result.error().message.c_str());
                break;
            }
            count = result.value().count();
            std::pair<double, double> p{0, 0};
            if (info.flavor == Flavor::Python)
                p = runPeer(findRuntime("python3") + " -I -S -c " + quote(kPythonPeer) + " " + quote(file));
            else if (info.flavor == Flavor::JavaScript)
                p = runPeer(findRuntime("node") + " -e " + quote(kNodePeer) + " " + quote(file));
            else if (info.flavor == Flavor::Java)
                p = runPeer("d=$(mktemp -d) && printf '%s' " + quote(kJavaPeer) + " > $d/Peer.java && " +
                            findRuntime("java") + " -XX:+UseSerialGC $d/Peer.java " + quote(file) +
                            "; rm -r $d");
            else if (info.flavor == Flavor::Go && !goPeer.empty())
                p = runPeer(goPeer + " " + quote(file));
            else if (info.flavor == Flavor::Ruby)
                p = runPeer(findRuntime("ruby") + " --disable-gems -e " + quote(kRubyPeer) + " " + quote(file));
            else if (info.flavor == Flavor::Php && !findRuntime("php").empty())
                p = runPeer(findRuntime("php") + " -d memory_limit=-1 -d zend.enable_gc=0 -r " + quote(kPhpPeer) + " " + quote(file));
            peer.push_back(p.first);
            peerInner.push_back(p.second);
        }
        const double peerMs = median(peer);
        std::printf("%-11s %10.1f %12.1f %12.1f %14.1f %10zu %8s\n", info.name, first, median(ours), peerMs,
                    median(peerInner), count,
                    peerMs > 0 ? std::to_string(median(ours) / peerMs).substr(0, 4).c_str() : "-");
    }
    return 0;
}
