// The guest runtime's portable C, built natively and checked against the host
// C library: the formatter against snprintf, __udiv/__urem against the
// host's division, and the string functions against their host namesakes.
// Every guest test program relies on these, so a fault here would show as a
// wrong CPU result.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "fmt.h"

// fmt.h declares neither division routine, so both are declared here by hand; the signatures must
// stay equal to those in udiv.c, as C linkage would let a mismatch link unnoticed.
uint32_t __udiv(uint32_t dividend, uint32_t divisor);
uint32_t __urem(uint32_t dividend, uint32_t divisor);

// string.c, built under these names so it cannot clash with the host's.
void *rt_memcpy(void *dst, const void *src, size_t n);
void *rt_memmove(void *dst, const void *src, size_t n);
void *rt_memset(void *dst, int c, size_t n);
int rt_memcmp(const void *a, const void *b, size_t n);
size_t rt_strlen(const char *s);
}

namespace {

// Collects what the formatter emits through fmt_putc. It is shared by the tests and nothing
// empties it between them, so a test clears it before the output it wants to compare.
std::string printed;

}  // namespace

extern "C" void fmt_putc(char c)
{
    printed.push_back(c);
}

namespace {

// Formats with both fmt_printf and the host's snprintf; returns the two.
struct Both {
    std::string ours;
    std::string host;
    // fmt_vprintf's return value. EXPECT_LIKE_HOST holds it against the length of ours, so a wrong
    // count shows even when the text is right.
    int ours_count;
};

__attribute__((format(printf, 1, 2))) Both format_both(const char *format, ...)
{
    Both result;
    va_list args;
    va_start(args, format);
    va_list copy;
    // fmt_vprintf uses up args, so the host's pass needs its own copy, taken before the first
    // pass.
    va_copy(copy, args);
    printed.clear();
    result.ours_count = fmt_vprintf(format, args);
    result.ours = printed;
    // vsnprintf cuts its text to 255 characters here, so a case with longer output would fail
    // although the formatter is right.
    char buffer[256];
    vsnprintf(buffer, sizeof buffer, format, copy);
    result.host = buffer;
    va_end(copy);
    va_end(args);
    return result;
}

// A macro, so that a failure is reported at the calling test's line and the message shows the
// arguments as written.
#define EXPECT_LIKE_HOST(...)                                        \
    do {                                                             \
        Both both = format_both(__VA_ARGS__);                        \
        EXPECT_EQ(both.ours, both.host) << "format " << #__VA_ARGS__; \
        EXPECT_EQ(both.ours_count, (int)both.ours.size());          \
    } while (0)

TEST(GuestFormatter, IntegersMatchHost)
{
    // INT32_MIN has no positive counterpart in int, so its digits cannot come from a plain
    // negation.
    EXPECT_LIKE_HOST("%d %d %d %i", 0, 42, -42, INT32_MIN);
    EXPECT_LIKE_HOST("%u %u %x %X %o", 0u, UINT32_MAX, 0xdeadbeefu, 0xabcdefu, 0755u);
    EXPECT_LIKE_HOST("%ld %lu %lx", -1234567L, 987654321UL, 0xfeedUL);
    EXPECT_LIKE_HOST("%lld %lld %lld", 0LL, (long long)INT64_MIN, (long long)INT64_MAX);
    EXPECT_LIKE_HOST("%llu %llx %llX", (unsigned long long)UINT64_MAX,
                     0x123456789abcdefULL, 0xfedcba9876543210ULL);
    // The low 32 bits of both values are zero: a formatter that lost the high half would print 0.
    EXPECT_LIKE_HOST("%llx %llu", 0x100000000ULL, 4294967296ULL);  // just past 32 bits
    EXPECT_LIKE_HOST("%zu %zx", (size_t)12345, (size_t)0xabc);
}

TEST(GuestFormatter, WidthsAndFlagsMatchHost)
{
    // Zero padding goes between the sign and the digits, and the sign counts towards the width:
    // -42 under %05d gives -0042.
    EXPECT_LIKE_HOST("[%5d] [%-5d] [%05d] [%05d] [%-3d]", 42, 42, 42, -42, -42);
    EXPECT_LIKE_HOST("[%1d] [%3d] [%08x] [%-8x] [%016llx]", 12345, -12345, 0xbeefu, 0xbeefu,
                     0x1234ULL);
    // A negative '*' width means left-justify: -6 with 7 gives the digit and five spaces.
    EXPECT_LIKE_HOST("[%*d] [%*d] [%-*d]", 6, 7, -6, 7, 4, 7);
    EXPECT_LIKE_HOST("[%c] [%3c] [%-3c]", 'a', 'b', 'c');
    EXPECT_LIKE_HOST("[%s] [%8s] [%-8s] [%.2s] [%6.3s] [%s]", "abc", "abc", "abc", "abc",
                     "abcdef", "");
    EXPECT_LIKE_HOST("100%% [%%] %d%%", 5);
}

TEST(GuestFormatter, UnknownConversionsPrintAsWritten)
{
    // Through a string object, so the compiler's format check lets it pass.
    const std::string unknown = "a%qb %";
    printed.clear();
    fmt_printf(unknown.c_str(), 0);
    EXPECT_EQ(printed, "a%qb %");
    printed.clear();
    // The zero byte must come through, as fmt_write goes by length. The expected string needs its
    // explicit 4 for the same reason.
    fmt_write("x\0y", 3);
    fmt_puts("z");
    EXPECT_EQ(printed, std::string("x\0yz", 4));
}

TEST(GuestDivision, MatchesHostDivision)
{
    const uint32_t values[] = {0,          1,          2,          3,          7,
                               10,         0x7fff,     0x10000,    0x7fffffff, 0x80000000,
                               0x80000001, 0xfffffffe, 0xffffffff, 0x12345678, 0x9abcdef0};
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            // The host's division by zero is undefined, and divide() answers it with abort().
            if (b == 0)
                continue;
            EXPECT_EQ(__udiv(a, b), a / b) << a << " / " << b;
            EXPECT_EQ(__urem(a, b), a % b) << a << " % " << b;
        }
    }
    // And a spread of pseudo-random pairs, divisors of every size.
    uint32_t x = 2463534242u;
    for (int i = 0; i < 20000; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The shift runs from 0 to 31, giving divisors from 32 bits down to one; at the large
        // shifts b can become 0, hence the check that follows.
        uint32_t a = x * 2654435761u, b = x >> (i % 32);
        if (b == 0)
            continue;
        ASSERT_EQ(__udiv(a, b), a / b) << a << " / " << b;
        ASSERT_EQ(__urem(a, b), a % b) << a << " % " << b;
    }
}

TEST(GuestStrings, MemmoveMatchesHostForEveryOverlap)
{
    // Offset and size reach 24 at most, so at least 8 of the 32 bytes lie beyond each move and
    // reveal stray writes.
    for (int size = 0; size <= 12; size++) {
        for (int from = 0; from <= 12; from++) {
            for (int to = 0; to <= 12; to++) {
                unsigned char ours[32], host[32];
                for (int i = 0; i < 32; i++)
                    ours[i] = host[i] = (unsigned char)(i * 7 + 1);
                EXPECT_EQ(rt_memmove(ours + to, ours + from, size), ours + to);
                memmove(host + to, host + from, size);
                ASSERT_EQ(0, memcmp(ours, host, sizeof ours))
                    << "size " << size << " from " << from << " to " << to;
            }
        }
    }
}

TEST(GuestStrings, CopySetCompareLength)
{
    unsigned char buffer[16] = {};
    EXPECT_EQ(rt_memset(buffer + 1, 0x1a5, 4), buffer + 1);  // stores the low byte
    const unsigned char set[16] = {0, 0xa5, 0xa5, 0xa5, 0xa5};
    EXPECT_EQ(0, memcmp(buffer, set, sizeof buffer));
    EXPECT_EQ(rt_memcpy(buffer, "abcdef", 6), buffer);
    EXPECT_EQ(0, memcmp(buffer, "abcdef", 6));
    // Byte 6 was never set, so it is nonzero only if the copy ran past its six bytes.
    EXPECT_EQ(buffer[6], 0);

    struct Case {
        const char *a, *b;
        size_t n;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 4, 0},  {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1},
        {"abc", "abd", 2, 0},  {"a", "b", 0, 0},      {"\x80", "\x7f", 1, 1},  // bytes are unsigned
        {"\xff", "\x01", 1, 1},
    };
    for (const Case &c : cases) {
        // Only the sign is compared, since memcmp promises no particular magnitude.
        int r = rt_memcmp(c.a, c.b, c.n);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(rt_strlen(""), 0u);
    EXPECT_EQ(rt_strlen("hello"), 5u);
}

}  // namespace
