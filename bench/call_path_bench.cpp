// A member called through the C interface beside the raw work it wraps.
//
//   BM_CallPathOpenSslMd5       the raw work: OpenSSL's MD5() of 64 KiB, as 32 hex digits
//   BM_CallPathMd5ByName        cMD5.md5 on the same 64 KiB text through quillon_invoke
//   BM_CallPathMd5ById          the same through quillon_invoke_id, the member resolved once
//   BM_CallPathTinyDirect       the raw work of a tiny call: Helper.returnSQLFriendlyString in C++,
//                               its text taken from and given back as UTF-8
//   BM_CallPathTinyByName       the same member through quillon_invoke
//   BM_CallPathTinyById         ... through quillon_invoke_id
//   BM_CallPathTinyBorrowed     ... through quillon_invoke_id_borrowed (the Python module's path)
// The target is the md5 call within 1.5 times OpenSSL's.
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() is the baseline on purpose
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdio>
#include <string>

#include "core/text.h"
#include "general/helper.h"
#include "quillon/quillon.h"

namespace {

constexpr size_t kMd5Size = 64 * 1024;
const char kTinyText[] = "O'Brien's";
const char kTinyExpected[] = "O''Brien''s";

// The 64 KiB the md5 cases digest: printable ASCII, one byte per character.
std::string Md5Input() {
  std::string bytes;
  for (size_t i = 0; i < kMd5Size; ++i) bytes.push_back(static_cast<char>(' ' + (i * 7) % 95));
  return bytes;
}

std::string Hex(const unsigned char* digest, size_t n) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    out += pair;
  }
  return out;
}

std::string OpenSslHex(const std::string& bytes) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return Hex(digest, sizeof digest);
}

// One object and the variants of its calls, released at the end.
struct Call {
  quillon_object* object = nullptr;
  quillon_variant arg{};
  quillon_variant result{};
  quillon_error err{};
  Call(const char* prog_id, const std::string& text) {
    if (quillon_create(prog_id, &object, &err) != 0) std::abort();
    quillon_variant_set_text(&arg, text.data(), static_cast<ptrdiff_t>(text.size()));
  }
  ~Call() {
    quillon_variant_clear(&arg);
    quillon_variant_clear(&result);
    quillon_error_clear(&err);
    quillon_release(object);
  }
  int32_t Id(const char* member) {
    int32_t id = 0;
    if (quillon_member_id(object, member, &id, &err) != 0) std::abort();
    return id;
  }
  std::string ResultText() const {
    size_t n = 0;
    const char* text = quillon_variant_get_text(&result, &n);
    return text != nullptr ? std::string(text, n) : std::string();
  }
};

void BM_CallPathOpenSslMd5(benchmark::State& state) {
  const std::string bytes = Md5Input();
  unsigned char digest[MD5_DIGEST_LENGTH];
  std::string hex;
  for (auto _ : state) {
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    hex = Hex(digest, sizeof digest);
    benchmark::DoNotOptimize(hex);
  }
  Call check("quillon.cMD5", bytes);  // the raw result must be the library's
  if (quillon_invoke(check.object, "md5", QUILLON_METHOD, &check.arg, 1, &check.result, &check.err) != 0 ||
      check.ResultText() != hex) {
    state.SkipWithError("OpenSSL's digest differs from the library's");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMd5Size));
}

void BM_CallPathMd5ByName(benchmark::State& state) {
  const std::string bytes = Md5Input();
  const std::string expected = OpenSslHex(bytes);
  Call call("quillon.cMD5", bytes);
  for (auto _ : state) {
    if (quillon_invoke(call.object, "md5", QUILLON_METHOD, &call.arg, 1, &call.result, &call.err) != 0) {
      state.SkipWithError("md5 failed");
      break;
    }
  }
  if (call.ResultText() != expected) state.SkipWithError("wrong digest");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMd5Size));
}

void BM_CallPathMd5ById(benchmark::State& state) {
  const std::string bytes = Md5Input();
  const std::string expected = OpenSslHex(bytes);
  Call call("quillon.cMD5", bytes);
  const int32_t id = call.Id("md5");
  for (auto _ : state) {
    if (quillon_invoke_id(call.object, id, QUILLON_METHOD, &call.arg, 1, &call.result, &call.err) != 0) {
      state.SkipWithError("md5 failed");
      break;
    }
  }
  if (call.ResultText() != expected) state.SkipWithError("wrong digest");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMd5Size));
}

void BM_CallPathTinyDirect(benchmark::State& state) {
  quillon::Helper helper;
  std::string out;
  for (auto _ : state) {
    out = quillon::ToUtf8(helper.returnSQLFriendlyString(quillon::FromUtf8(kTinyText)));
    benchmark::DoNotOptimize(out);
  }
  if (out != kTinyExpected) state.SkipWithError("wrong text");
}

void BM_CallPathTinyByName(benchmark::State& state) {
  Call call("quillon.Helper", kTinyText);
  for (auto _ : state) {
    if (quillon_invoke(call.object, "returnSQLFriendlyString", QUILLON_METHOD, &call.arg, 1, &call.result, &call.err) !=
        0) {
      state.SkipWithError("call failed");
      break;
    }
  }
  if (call.ResultText() != kTinyExpected) state.SkipWithError("wrong text");
}

void BM_CallPathTinyById(benchmark::State& state) {
  Call call("quillon.Helper", kTinyText);
  const int32_t id = call.Id("returnSQLFriendlyString");
  for (auto _ : state) {
    if (quillon_invoke_id(call.object, id, QUILLON_METHOD, &call.arg, 1, &call.result, &call.err) != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
  if (call.ResultText() != kTinyExpected) state.SkipWithError("wrong text");
}

void BM_CallPathTinyBorrowed(benchmark::State& state) {
  Call call("quillon.Helper", kTinyText);
  const int32_t id = call.Id("returnSQLFriendlyString");
  quillon_variant borrowed = call.arg;  // the text stays the call's own
  quillon_variant result{};
  for (auto _ : state) {
    if (quillon_invoke_id_borrowed(call.object, id, QUILLON_METHOD, &borrowed, 1, &result, &call.err) != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
  if (std::string(result.value.text, static_cast<size_t>(result.length)) != kTinyExpected) {
    state.SkipWithError("wrong text");
  }
}

BENCHMARK(BM_CallPathOpenSslMd5);
BENCHMARK(BM_CallPathMd5ByName);
BENCHMARK(BM_CallPathMd5ById);
BENCHMARK(BM_CallPathTinyDirect);
BENCHMARK(BM_CallPathTinyByName);
BENCHMARK(BM_CallPathTinyById);
BENCHMARK(BM_CallPathTinyBorrowed);

}  // namespace
