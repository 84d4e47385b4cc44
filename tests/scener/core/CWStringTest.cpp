/*
 * Checks the string class as callers see it, and above all the rules for its shared,
 * reference-counted buffers. Most tests compare c_str() pointers and GetRefCount() before and
 * after a call, so they tell a shared buffer, a kept buffer and a new one apart, and then compare
 * the text itself. A text goes from construction through copies that share it to a first write,
 * which has to leave the other holders untouched. The resource test also installs a loader that is
 * shared by the whole process and has to be removed at its end.
 */
#include "CWString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies GetLength() characters instead of stopping at the first zero, so texts with embedded NULs
// are compared in full.
std::string Str(const CWString& s) {
    return std::string(s.c_str(), static_cast<size_t>(s.GetLength()));
}

} // namespace

// A count of -1 marks the static string. Copying and destroying must leave it alone, because it is
// not a real number of holders.
TEST(CWString, EmptyValuesShareTheOneStaticStringAndNeverAllocate) {
    CWString fromDefault;
    CWString fromNull(nullptr);
    CWString fromEmpty("");
    CWString copy(fromDefault);
    for (const CWString* s : {&fromDefault, &fromNull, &fromEmpty, &copy}) {
        EXPECT_EQ(s->c_str(), g_wstrEmpty.text);
        EXPECT_EQ(s->GetRefCount(), -1);
    }
    {
        CWString a = fromEmpty;
        CWString b;
        b = a;
    }
    // The block above copied, assigned and destroyed empty strings. A stray increment or decrement
    // of the static header would show here.
    EXPECT_EQ(g_wstrEmpty.header.nRefs, -1);
    EXPECT_EQ(g_wstrEmpty.header.nLength, 0);
    EXPECT_EQ(g_wstrEmpty.text[0], 0);
}

TEST(CWString, HeaderOfThreeInt32PrecedesTheText) {
    CWString s("hello");
    // The text pointer doubles as the way to the header, 12 bytes before it: first the reference
    // count, here 1, then length and capacity, both 5 for "hello".
    const int32_t* header = reinterpret_cast<const int32_t*>(s.c_str()) - 3;
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 5);
    EXPECT_EQ(header[2], 5);
    EXPECT_EQ(s.c_str()[5], 0);
}

TEST(CWString, CopiesShareUntilTheFirstWrite) {
    CWString a("shared");
    CWString b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.GetRefCount(), 2);

    // Asking for a writable buffer is what separates b from a. The old text comes along, since
    // only the first letter is written here and "Shared" is read back.
    char* p = b.WritableBuffer(6);
    ASSERT_NE(p, nullptr);
    p[0] = 'S';
    EXPECT_EQ(Str(a), "shared");
    EXPECT_EQ(Str(b), "Shared");
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);

    CWString c(a);
    c.MakeUnique();
    EXPECT_NE(c.c_str(), a.c_str());
    EXPECT_EQ(Str(c), "shared");
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(c.GetRefCount(), 1);
}

TEST(CWString, SelfAssignmentAndAssignmentFromACopyKeepTheBuffer) {
    CWString a("text");
    const char* buffer = a.c_str();
    CWString& alias = a;
    // Letting go of the old buffer before taking the new one would free the text here, as a is its
    // only holder.
    a = alias;
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(a.GetRefCount(), 1);
    CWString b(a);
    // Both sides already hold this buffer, so the count has to end at 2 again.
    a = b;
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(a.GetRefCount(), 2);
    // The source starts at the second character of the buffer that a is about to leave. b still
    // holds that buffer and must keep reading "text".
    a = a.c_str() + 1; // a text inside the shared buffer itself
    EXPECT_EQ(Str(a), "ext");
    EXPECT_EQ(Str(b), "text");
}

TEST(CWString, AssigningTheEmptyStringToAPrivateStringKeepsItsBuffer) {
    CWString a("private");
    const char* buffer = a.c_str();
    // Only the length falls to 0. The buffer and its capacity of 7, taken from "private", stay
    // with a, so the string is empty without pointing at the static one.
    a = CWString();
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_EQ(a.GetCapacity(), 7);
    a = "again"; // fits: no new buffer
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(Str(a), "again");
}

TEST(CWString, PiecesClampTheirRange) {
    CWString s("abc");
    // A negative start moves to 0 and does not shorten the count: {-3, 2} gives "ab". A count past
    // the end is cut, so {1, 100} gives the two characters left. A start at or beyond length 3
    // gives an empty string, as does a negative count.
    struct Case {
        int start, count;
        const char* expect;
    } cases[] = {{5, 10, ""}, {1, 100, "bc"}, {-3, 2, "ab"}, {0, -1, ""}, {3, 1, ""}, {0, 3, "abc"}};
    for (const Case& c : cases)
        EXPECT_EQ(Str(s.Substr(c.start, c.count)), c.expect) << c.start << "," << c.count;
    EXPECT_EQ(Str(s.Prefix(-1)), "");
    EXPECT_EQ(Str(s.Prefix(2)), "ab");
    EXPECT_EQ(Str(s.Prefix(99)), "abc");
    EXPECT_EQ(Str(s.Tail(1)), "bc");
    EXPECT_EQ(Str(s.Tail(-2)), "abc");
    EXPECT_EQ(Str(s.Tail(7)), "");
}

TEST(CWString, CompareIsBytewiseOverUnsignedCharacters) {
    CWString s("abc");
    EXPECT_EQ(s.Compare("abc"), 0);
    EXPECT_EQ(s.Compare("abd"), -1);
    EXPECT_EQ(s.Compare("ab"), 1);
    EXPECT_EQ(s.Compare(nullptr), 1);
    // Read as a signed char, 0xE0 would be -32 and sort below 'a', which is 97. The comparison has
    // to convert to unsigned first.
    EXPECT_EQ(CWString("a").Compare("\xE0"), -1); // 0xE0 sorts above ASCII
    EXPECT_TRUE(CWString("x") == CWString("x"));
    EXPECT_FALSE(CWString("x") == "y");
}

TEST(CWString, AppendingUsesSpareRoomAndConcatenationTreatsNullAsEmpty) {
    CWString a("abcdef");
    a = "ab"; // capacity 6, length 2
    const char* buffer = a.c_str();
    // 2 + 2 = 4 characters fit the capacity of 6, so the text grows in place and the pointer
    // stays.
    a += "cd";
    EXPECT_EQ(a.c_str(), buffer);
    // Now 4 + 4 = 8 exceeds 6. The source lies in the very buffer that has to be replaced, so it
    // must stay readable until it has been copied.
    a += a; // appends its own text
    EXPECT_EQ(Str(a), "abcdabcd");
    CWString b(a);
    // b shares a's buffer at this point, so appending has to move b to a buffer of its own first.
    b += "!";
    EXPECT_EQ(Str(a), "abcdabcd");
    EXPECT_EQ(Str(b), "abcdabcd!");
    a += static_cast<const char*>(nullptr);
    EXPECT_EQ(Str(a), "abcdabcd");

    CWString x("x");
    EXPECT_EQ(Str(x + "y"), "xy");
    EXPECT_EQ(Str("w" + x), "wx");
    EXPECT_EQ(Str(x + x), "xx");
    EXPECT_EQ(Str(x + static_cast<const char*>(nullptr)), "x");
    CWString joined = x + "y";
    EXPECT_EQ(joined.GetRefCount(), 1);
    // Joining two empty texts gives back the static string and no new buffer.
    EXPECT_TRUE((CWString() + "").IsSharedEmpty());
}

TEST(CWString, ReplaceAllDoesNotOverlapAndSearchesPastNuls) {
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        int count;
        const char* expect;
    } cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},    {"aaa", "aa", "b", 1, "ba"},   {"abc", "", "x", 0, "abc"},
        {"abc", nullptr, "x", 0, "abc"}, {"abc", "z", "x", 0, "abc"},   {"a.b.c", ".", "::", 2, "a::b::c"},
        {"x-y-", "-", nullptr, 2, "xy"}, {"start", "start", "", 1, ""},
    };
    for (const Case& c : cases) {
        CWString s(c.text);
        // The search resumes behind each match: in "aaa" the first two letters match "aa", and the
        // single "a" left over stays, giving "ba" and a count of 1. An empty or null search text
        // replaces nothing, while a null replacement deletes the matches.
        EXPECT_EQ(s.ReplaceAll(c.oldText, c.newText), c.count) << c.text;
        EXPECT_EQ(Str(s), c.expect) << c.text;
    }

    CWString withNul;
    char* p = withNul.WritableBuffer(7);
    std::memcpy(p, "ab\0ab\0a", 7);
    // The length is given explicitly, because counting up to the first NUL would find 2 characters
    // instead of 7. Two matches that each grow by one then give 7 + 2 = 9.
    withNul.SetLength(7);
    EXPECT_EQ(withNul.ReplaceAll("ab", "xyz"), 2);
    EXPECT_EQ(Str(withNul), std::string("xyz\0xyz\0a", 9));
}

TEST(CWString, ReplaceAllOnASharedBufferLeavesTheOtherCopy) {
    CWString a("one two one");
    CWString b(a);
    EXPECT_EQ(b.ReplaceAll("one", "three"), 2);
    EXPECT_EQ(Str(b), "three two three");
    EXPECT_EQ(Str(a), "one two one");
    EXPECT_EQ(a.GetRefCount(), 1);
    // The replacement text may come from the string itself.
    CWString c("ab");
    // The replacement points into the buffer being rewritten, so the result has to be built before
    // the old text is changed or freed.
    EXPECT_EQ(c.ReplaceAll("a", c.c_str()), 1);
    EXPECT_EQ(Str(c), "abb");
}

TEST(CWString, RemoveCharDropsEveryOccurrence) {
    CWString a("a-b--c-");
    CWString b(a);
    // Removing characters in place would also alter a, which shares the buffer until this call.
    b.RemoveChar('-');
    EXPECT_EQ(Str(b), "abc");
    EXPECT_EQ(Str(a), "a-b--c-");
}

TEST(CWString, FormatAlwaysHoldsTheWholeText) {
    CWString s;
    // volatile hides the null from the compiler, which could otherwise warn about the call or
    // rewrite it. The expected "(null)" is what glibc prints for it.
    const char* volatile none = nullptr;
    ASSERT_TRUE(s.Format("[%s]", none));
    EXPECT_EQ(Str(s), "[(null)]");
    ASSERT_TRUE(s.Format("%f", 1e300));
    // 1e300 prints 301 digits before the point, then the point and six decimals, 308 characters in
    // all.
    EXPECT_EQ(s.GetLength(), 301 + 7);
    EXPECT_EQ(Str(s).substr(0, 4), "1000");
    ASSERT_TRUE(s.Format("%a|%-8d|%s", 1.0, 42, "x"));
    EXPECT_EQ(Str(s), "0x1p+0|42      |x");
    // The arguments may be the string's own text.
    s = "abc";
    // Both arguments point into s itself, so the output cannot be written over the old text while
    // it is still being read.
    ASSERT_TRUE(s.Format("%s%s", s.c_str(), s.c_str()));
    EXPECT_EQ(Str(s), "abcabc");
    ASSERT_TRUE(s.Format("%s", ""));
    // Unlike assigning an empty string to a private one, an empty format result goes back to the
    // static string.
    EXPECT_TRUE(s.IsSharedEmpty());
}

namespace {
std::string g_resourceText;
// Knows only id 7 and follows the convention of the Win32 LoadString: it copies at most size - 1
// characters, adds the zero and returns the number copied. A return of size - 1 can therefore mean
// an exact fit or a cut text.
int LoadTestResource(unsigned id, char* buffer, int size) {
    if (id != 7 || size <= 0) return 0;
    int n = std::min(static_cast<int>(g_resourceText.size()), size - 1);
    std::memcpy(buffer, g_resourceText.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}
} // namespace

TEST(CWString, LoadFromResourceLoadsAgainWhenTheTextNearlyFillsTheBuffer) {
    CWString s("old");
    // A failed load also empties the string; "old" is gone afterwards.
    EXPECT_FALSE(s.LoadFromResource(7)); // no string table installed
    EXPECT_TRUE(s.IsEmpty());

    SetStringResourceLoader(LoadTestResource);
    // The lengths 253 to 255 straddle the point where the text nearly fills a 256-character buffer
    // and a full read can't be told from a cut one. 600 does not fit a buffer of 512 either.
    // Length 0 reports false although the id is known.
    for (size_t length : {0u, 5u, 253u, 254u, 255u, 600u}) {
        g_resourceText.assign(length, 'r');
        EXPECT_EQ(s.LoadFromResource(7), length > 0) << length;
        EXPECT_EQ(Str(s), g_resourceText) << length;
    }
    g_resourceText.assign(254, 'r');
    // s may still own a larger buffer from the 600-character load, so the capacity is read from a
    // new string.
    CWString fresh;
    ASSERT_TRUE(fresh.LoadFromResource(7));
    // One of the 512 characters is the terminating zero.
    EXPECT_EQ(fresh.GetCapacity(), 511); // the second pass ran with a 512-character buffer
    EXPECT_FALSE(s.LoadFromResource(8));
    // The loader is global, so it is taken out again before other tests run.
    SetStringResourceLoader(nullptr);
}

TEST(CWString, CopiesOnManyThreadsKeepTheCountExact) {
    CWString shared("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            // Each round adds two holders, copy and other, and drops both at its end. With 4 x
            // 20000 rounds running at once, a count that is not updated atomically would be likely
            // to miss some and not return to 1.
            for (int i = 0; i < 20000; ++i) {
                CWString copy(shared);
                CWString other;
                other = copy;
            }
        });
    // The threads hold shared by reference, so they have to finish before its count is read and
    // before it goes out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.GetRefCount(), 1);
}
