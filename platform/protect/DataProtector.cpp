#include "platform/protect/DataProtector.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/file/PlatformDir.h"

namespace kavo::protect {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
// Bound into every value, so that a value sealed for another purpose under the same key is not
// accepted here.
constexpr std::string_view kContext = "kavo-protect-v1";

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key copy on every path out of a function.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

bool ReadKey(const fs::path& file, Key& key) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Only a regular file of the right size, owned by this user.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    std::size_t got = 0;
    while (ok && got < kKeySize) {
        ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        got += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return ok;
}

// Creates the key file, or reads the one another process made first. The new key is written in
// full to a private temporary file and then linked to the final name, which fails if the name is
// already taken; so every process ends up using the one key that won, and no reader ever sees a
// half-written key.
bool CreateKey(const fs::path& file, Key& key) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return false;
    }
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0600);
    bool ok =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::link(temp.c_str(), file.c_str()) != 0) {
        ok = false;
    }
    ::unlink(temp.c_str());
    if (ok) {
        return true;
    }
    return ReadKey(file, key);
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

std::string Aad() {
    return std::string(kContext);
}

// Far beyond any password; keeps the sizes inside what the cipher calls take.
constexpr std::size_t kMaxPlain = std::size_t{1} << 28;

}  // namespace

fs::path DefaultKeyFile() {
    return file::PlatformDir() / "protect.key";
}

DataProtector::DataProtector(fs::path keyFile) : keyFile_(std::move(keyFile)) {}

std::optional<std::string> DataProtector::Protect(std::string_view plain) const {
    if (plain.size() > kMaxPlain) {
        return std::nullopt;
    }
    KeyHolder k;
    if (!ReadKey(keyFile_, k.key) && !CreateKey(keyFile_, k.key)) {
        return std::nullopt;
    }
    std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = kVersion;
    unsigned char* nonce = bytes + 1;
    unsigned char* body = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return std::nullopt;
    }
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string aad = Aad();
    int n = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            body + plain.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> DataProtector::Unprotect(std::string_view sealed) const {
    if (sealed.size() < 1 + kNonceSize + kTagSize || sealed.size() > kMaxPlain + 64 ||
        static_cast<unsigned char>(sealed[0]) != kVersion) {
        return std::nullopt;
    }
    KeyHolder k;
    if (!ReadKey(keyFile_, k.key)) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* body = nonce + kNonceSize;
    std::size_t bodySize = sealed.size() - 1 - kNonceSize - kTagSize;
    std::array<unsigned char, kTagSize> tag{};
    std::copy(body + bodySize, body + bodySize + kTagSize, tag.begin());
    std::string out(bodySize, '\0');
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string aad = Aad();
    int n = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), outBytes, &n, body, static_cast<int>(bodySize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), outBytes + n, &n) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Protect(std::string_view plain) {
    return DataProtector().Protect(plain);
}

std::optional<std::string> Unprotect(std::string_view sealed) {
    return DataProtector().Unprotect(sealed);
}

}  // namespace kavo::protect
