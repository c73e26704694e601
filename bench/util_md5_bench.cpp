// cMD5.md5 and the digest core beside OpenSSL's MD5() on the same bytes.
//
//   BM_Md5Text/N      the page's call: N characters of text in, 32 hex digits out
//   BM_Md5Bytes/N     the digest core on N bytes
//   BM_OpenSslMd5/N   the raw work: OpenSSL's one-shot MD5() on the same N bytes
// The target is the library within 1.5 times the raw work at every size.
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() is the baseline on purpose
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <vector>

#include "util/cmd5.h"

namespace {

// N characters whose low bytes are the bench's bytes.
struct Input {
  quillon::Text text;
  std::vector<uint8_t> bytes;
  explicit Input(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = static_cast<uint8_t>(' ' + (i * 7) % 95);
      bytes.push_back(b);
      text.push_back(static_cast<char16_t>(b));
    }
  }
};

void BM_Md5Text(benchmark::State& state) {
  Input in(static_cast<size_t>(state.range(0)));
  quillon::cMD5 md5;
  for (auto _ : state) {
    quillon::Text digest = md5.md5(in.text);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Md5Bytes(benchmark::State& state) {
  Input in(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    quillon::Md5Digest digest = quillon::Md5(in.bytes.data(), in.bytes.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslMd5(benchmark::State& state) {
  Input in(static_cast<size_t>(state.range(0)));
  unsigned char digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(in.bytes.data(), in.bytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#define QUILLON_MD5_SIZES Arg(0)->Arg(16)->Arg(64)->Arg(100)->Arg(1024)->Arg(65536)
BENCHMARK(BM_Md5Text)->QUILLON_MD5_SIZES;
BENCHMARK(BM_Md5Bytes)->QUILLON_MD5_SIZES;
BENCHMARK(BM_OpenSslMd5)->QUILLON_MD5_SIZES;

}  // namespace
