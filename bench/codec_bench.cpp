// Times one encoder over a file held in memory: the bytes it writes and the megabytes of
// input per second. "plain-gzip" is one zlib deflate stream in the calling thread, the
// sequential baseline the parallel gzip encoder is held against.
//
// Usage: codec_bench FILE FORMAT THREADS [LEVEL] [RUNS]
//   FORMAT: gzip, bzip2, xz, zstd or plain-gzip; LEVEL -1 (default) for the format's own;
//   RUNS: how many times (default 3); the fastest is shown.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "write/encoder.h"

namespace {

class CountingSink : public ByteSink {
   public:
    bool write_bytes(const void*, std::size_t count) override {
        bytes += count;
        return true;
    }
    std::size_t bytes = 0;
};

constexpr std::size_t PIECE = 64 * 1024;  // what the archive writer hands over at a time

std::size_t plain_gzip(const std::vector<char>& data, int level) {
    z_stream s{};
    if (deflateInit2(&s, level < 0 ? 6 : level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0;
    }
    std::vector<unsigned char> out(1 << 16);
    std::size_t total = 0;
    std::size_t at = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t n = std::min(PIECE, data.size() - at);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        s.avail_in = static_cast<uInt>(n);
        at += n;
        const int flush = at == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&s, flush);
            total += out.size() - s.avail_out;
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    return total;
}

bool format_of(const std::string& name, Compression* format) {
    if (name == "gzip")
        *format = Compression::gzip;
    else if (name == "bzip2")
        *format = Compression::bzip2;
    else if (name == "xz")
        *format = Compression::xz;
    else if (name == "zstd")
        *format = Compression::zstd;
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: codec_bench FILE FORMAT THREADS [LEVEL] [RUNS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    const std::string name = argv[2];
    const int threads = std::atoi(argv[3]);
    const int level = argc > 4 ? std::atoi(argv[4]) : -1;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 3;
    Compression format = Compression::none;
    if (name != "plain-gzip" && !format_of(name, &format)) {
        std::fprintf(stderr, "unknown format %s\n", name.c_str());
        return 2;
    }
    double best = 1e30;
    std::size_t size = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (name == "plain-gzip") {
            size = plain_gzip(data, level);
        } else {
            CountingSink sink;
            const auto encoder = make_encoder(EncoderSettings{format, level, threads}, sink);
            if (encoder == nullptr) {
                std::fprintf(stderr, "no %s encoder in this build\n", name.c_str());
                return 1;
            }
            for (std::size_t at = 0; at < data.size(); at += PIECE) {
                if (!encoder->write(data.data() + at, std::min(PIECE, data.size() - at))) return 1;
            }
            if (!encoder->finish()) return 1;
            size = sink.bytes;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    std::printf("%-10s threads %2d level %2d: %10zu bytes, %6.3f s, %7.1f MB/s\n", name.c_str(),
                threads, level, size, best, static_cast<double>(data.size()) / best / 1e6);
    return 0;
}
