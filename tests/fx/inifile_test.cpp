// Key/value documents: the reader's rules over files written byte by byte, the look-ups, the
// saved layout and the round trip.
#include <gtest/gtest.h>

#include <string>

#include "fx/inifile.h"
#include "support/testsupport.h"

namespace {

// "[name]key=value;key=value;" per section, in order.
std::string Dump(const IniFile& doc) {
  std::string out;
  for (const auto& s : doc.m_Sections) {
    out += "[" + s->m_Name + "]";
    // Nothing is escaped, so the text splits at the first = after a key: "[S]a=b = c;" is the key
    // a with the value "b = c".
    for (const auto& [k, v] : s->m_Pairs) out += k + "=" + v + ";";
  }
  return out;
}

// The file lives in a temporary folder of this call alone, so no case sees the bytes of another. A
// failed load is reported but does not stop the run, and whatever the document holds is still
// dumped.
std::string LoadBytes(const std::string& bytes, char comment = '#') {
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "a.ini", bytes);
  IniFile doc;
  EXPECT_TRUE(doc.Load(dir / "a.ini", comment));
  return Dump(doc);
}

TEST(IniFileTest, ReaderRules) {
  // A key of 100000 bytes must come back whole, so the reader may not cut or split a line at a
  // fixed buffer size.
  const std::string longKey(100000, 'k');
  const struct Case {
    const char* what;
    // Both texts are std::string rather than C strings because one case holds a NUL. That case and
    // the binary one pass their length: "[S]", line end, "k=a", NUL, "b", line end make 10 bytes,
    // and a wrong count would drop bytes or read past the literal.
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"blanks and remark", "[S]\n  key \t=  value  # remark\n", "[S]key=value;"},
      {"no =", "[S]\n  lonely  \n", "[S]lonely=;"},
      {"two =", "[S]\na = b = c\n", "[S]a=b = c;"},
      {"= first", "[S]\n= v\n", "[S]=v;"},
      {"= last", "[S]\nk =\n", "[S]k=;"},
      {"comment inside a value", "[S]\nsTextureName = smoke#1.tga\n", "[S]sTextureName=smoke;"},
      {"header blanks and tail", "[ A b ]junk\nk=v\n", "[ A b ]k=v;"},
      {"header without ]", "[Abcd\nk=v\n", "[Abc]k=v;"},
      {"lone [", "[\nk=v\n[T]\n", "[T]"},
      {"empty brackets", "[]\nk=v\n[T]\nx=y\n", "[T]x=y;"},
      {"duplicate sections", "[S]\nk=1\n[s]\nk=2\n", "[S]k=1;[s]k=2;"},
      {"duplicate keys kept", "[S]\nk=1\nK=2\n", "[S]k=1;K=2;"},
      {"blank and comment lines", "\n   \t \n# only a remark\n[S]\n\n\t\n", "[S]"},
      {"CR LF", "[S]\r\nk = v\r\n", "[S]k=v;"},
      {"lone CR, no last line end", "[S]\rk=v\rz=w", "[S]k=v;z=w;"},
      {"pairs before the first header", "k=v\n[S]\na=b\n", "[S]a=b;"},
      {"no header", "k=v\nx=y\n", ""},
      {"empty file", "", ""},
      {"NUL inside a value", std::string("[S]\nk=a\0b\n", 10), std::string("[S]k=a\0b;", 9)},
      {"binary bytes", std::string("\x01\xff\xfe\n[S]\n\x80=\x7f\n", 12), "[S]\x80=\x7f;"},
      {"100 KB line", "[S]\n" + longKey + "=v\n", "[S]" + longKey + "=v;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadBytes(c.bytes), c.expected);
  }
  // Only A to Z fold: a section named with a byte above 127 is found by itself alone.
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "a.ini", "[\xc4x]\nk=1\n");
  IniFile doc;
  ASSERT_TRUE(doc.Load(dir / "a.ini", '#'));
  // The x folds to X while the byte c4 matches itself. In Latin-1 e4 is the small letter of c4, so
  // a locale-aware fold would wrongly find the section in the next check.
  EXPECT_NE(doc.FindSection("\xc4X"), nullptr);
  EXPECT_EQ(doc.FindSection("\xe4x"), nullptr);
}

TEST(IniFileTest, LookUps) {
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "a.ini", "[Particle System]\nBatch Size = 64\n[Other]\nk = 1\n[other]\nk = 2\n");
  IniFile doc;
  EXPECT_FALSE(doc.Load(dir / "missing.ini", '#'));
  EXPECT_TRUE(doc.m_Sections.empty());
  ASSERT_TRUE(doc.Load(dir / "a.ini", '#'));
  ASSERT_EQ(doc.m_Sections.size(), 3u);
  EXPECT_EQ(doc.GetSection(3), nullptr);
  EXPECT_EQ(doc.GetValue(0u, "batch size"), "64");
  // A missing key answers the same empty text as a key stored without a value, so callers cannot
  // tell the two apart by GetValue.
  EXPECT_EQ(doc.GetValue(0u, "missing"), "");
  EXPECT_EQ(doc.GetValue(7u, "batch size"), "") << "an index past the count";
  EXPECT_EQ(doc.GetValue("OTHER", "K"), "1") << "the first section of the name";
  EXPECT_EQ(doc.GetValue("nowhere", "k"), "");
  EXPECT_EQ(doc.GetSection(1)->GetValue("k"), "1");
  // The name matches [Other] at index 1 before [other] at index 2, although the second is spelled
  // exactly so. The pair lands in the first, and the second keeps its single pair.
  EXPECT_TRUE(doc.AddValue("other", "new", "x"));
  EXPECT_EQ(doc.GetSection(1)->m_Pairs.back().first, "new");
  EXPECT_EQ(doc.GetSection(2)->m_Pairs.size(), 1u);
  EXPECT_FALSE(doc.AddValue("nowhere", "k", "v"));
  // Loading again appends.
  ASSERT_TRUE(doc.Load(dir / "a.ini", '#'));
  // Three sections from each load: sections of the same name are not merged.
  EXPECT_EQ(doc.m_Sections.size(), 6u);
}

TEST(IniFileTest, SavedLayoutAndRoundTrip) {
  vmtest::TempDir dir;
  IniFile doc;
  doc.AddSection("A");
  doc.AddSection("B");
  EXPECT_TRUE(doc.AddValue("A", "k", "v"));
  EXPECT_TRUE(doc.AddValue("a", "k2", " spaced "));
  ASSERT_TRUE(doc.Save(dir / "out.ini", nullptr));
  // An empty line stands between sections and none after the last. k2 shows two blanks after its =
  // because one belongs to the separator and one to the value, which is written untrimmed.
  EXPECT_EQ(vmtest::ReadFile(dir / "out.ini"), "[A]\nk = v\nk2 =  spaced \n\n[B]\n");
  ASSERT_TRUE(doc.Save(dir / "out.ini", "; made by hand"));
  // The leading text is written as given with no line end added, so here it shares a line with
  // [A].
  EXPECT_EQ(vmtest::ReadFile(dir / "out.ini"), "; made by hand[A]\nk = v\nk2 =  spaced \n\n[B]\n");
  IniFile empty;
  ASSERT_TRUE(empty.Save(dir / "empty.ini", nullptr));
  EXPECT_EQ(vmtest::ReadFile(dir / "empty.ini"), "");
  // A folder that does not exist: false, nothing written.
  EXPECT_FALSE(doc.Save(dir / "no/such/folder/out.ini", nullptr));

  // Round trip: blanks around values go, a comment character cuts, "=" in a key splits.
  IniFile odd;
  odd.AddSection("S");
  odd.AddValue("S", "plain", "1");
  odd.AddValue("S", "cut", "a#b");
  odd.AddValue("S", "x=y", "z");
  ASSERT_TRUE(odd.Save(dir / "odd.ini", nullptr));
  // Written again without the leading text, so that [A] starts its line and can be read back as a
  // header.
  ASSERT_TRUE(doc.Save(dir / "out.ini", nullptr));
  IniFile back;
  ASSERT_TRUE(back.Load(dir / "out.ini", '#'));
  ASSERT_TRUE(back.Load(dir / "odd.ini", '#'));
  // The key "x=y" with the value "z" is saved as "x=y = z" and splits at the first =, coming back
  // as the key x with the value "y = z".
  EXPECT_EQ(Dump(back), "[A]k=v;k2=spaced;[B][S]plain=1;cut=a;x=y = z;");
}

TEST(IniFileTest, Trim) {
  // Only blanks, tabs, CR and LF go, and only at the ends: the blank inside "a b" stays, and so
  // does a vertical tab.
  for (auto [in, out] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", ""}, {" \t\r\n", ""}, {"\t a b \r", "a b"}, {"x", "x"}, {"\va\v", "\va\v"}}) {
    std::string s = in;
    IniTrim(&s);
    EXPECT_EQ(s, out) << in;
  }
}

}  // namespace
