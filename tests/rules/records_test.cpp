// UUID keys, the speed and restriction records and lists, speed conversion
// and word capitalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/convert/capitalize_words.h"
#include "app/convert/guid_order.h"
#include "app/convert/guid_speed_list.h"
#include "app/convert/osid_index.h"
#include "app/convert/restrictions.h"
#include "app/convert/speed_mph.h"
#include "lumo/lumo_exceptions.h"

using namespace quillmere;

namespace {

// Exercises the GUID text parser, printer and ordering, the osid-keyed speed and restriction
// lists, the bucket index built over a sorted speed list, the conversion of a kph pair to whole
// mph, and locale-aware word capitalisation. G is the shorthand every test uses to turn text into
// a TGUID. Each list test adds records, calls Sort, and only then searches with IndexOf or
// IndexRange. The bucket index is built from a list that is already sorted, and it is queried
// together with that same list. Its answers are checked against the list's own IndexRange.
TGUID G(const char* text) { return StringToGUID(text); }

TEST(StringToGUID, ParsesBothLetterCasesIntoTheFields) {
  // The letters are mixed in case on purpose. D4 takes the last two groups byte by byte, so
  // "FEDC-ba98..." becomes FE DC BA 98 and so on. The printed form is upper case inside braces, so
  // parsing either case gives the same key.
  const TGUID g = G("{0123abcd-4567-89ef-FEDC-ba9876543210}");
  EXPECT_EQ(g.D1, 0x0123ABCDu);
  EXPECT_EQ(g.D2, 0x4567u);
  EXPECT_EQ(g.D3, 0x89EFu);
  const uint8_t d4[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_TRUE(std::equal(d4, d4 + 8, g.D4));
  EXPECT_EQ(GUIDToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(G("{0123ABCD-4567-89EF-FEDC-BA9876543210}"), g);
}

TEST(StringToGUID, MalformedTextsRaiseAConversionErrorNamingThem) {
  // Each text breaks the valid form in exactly one way, and the empty text is one of them. The
  // error message must quote the whole input inside single quotes.
  for (const char* bad : {"", "{}", "0123abcd-4567-89ef-fedc-ba9876543210",       // no braces
                          "{0123abcd-4567-89ef-fedc-ba9876543210",                  // no closing brace
                          "{0123abcd-4567-89ef-fedc-ba98765432100}",                // 13 digits
                          "{0123abcd-4567-89ef-fedc-ba987654321}",                  // 11 digits
                          "{0123abcd_4567-89ef-fedc-ba9876543210}",                 // wrong separator
                          "{0123abcg-4567-89ef-fedc-ba9876543210}",                 // not hexadecimal
                          "{0123abcd-4567-89ef-fedcba-9876543210}",                 // groups shifted
                          "{ 123abcd-4567-89ef-fedc-ba9876543210}",                 // blank
                          "{+123abcd-4567-89ef-fedc-ba9876543210}"}) {
    SCOPED_TRACE(bad);
    try {
      StringToGUID(bad);
      // Reached only when StringToGUID returns normally. An exception of any other type escapes
      // the catch and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const lumo::EConvertError& e) {
      EXPECT_NE(e.Message().find(std::string("'") + bad + "'"), std::string::npos) << e.Message();
    }
  }
}

// Each pair differs in one field, or in one earlier field. 7FFFFFFF < 80000000 shows that D1 is
// not compared as signed. In the fourth pair D3 is ffff against 0001, but D2 (0000 against 0001)
// decides, so an earlier field outranks every later one. The 7f/80 pair in D4 shows that its bytes
// are unsigned.
TEST(GUIDOrder, FieldByFieldUnsignedLikeTheTexts) {
  const struct {
    const char* Low;
    const char* High;
  } pairs[] = {
      {"{00000001-0000-0000-0000-000000000000}", "{00000002-0000-0000-0000-000000000000}"},
      {"{7FFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{80000000-0000-0000-0000-000000000000}"},
      {"{00000000-7fff-0000-0000-000000000000}", "{00000000-8000-0000-0000-000000000000}"},
      {"{00000000-0000-ffff-0000-000000000000}", "{00000000-0001-0000-0000-000000000000}"},
      {"{00000000-0000-0000-7f00-000000000000}", "{00000000-0000-0000-8000-000000000000}"},
      {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000001}"},
      {"{12345678-1234-1234-1234-1234567890fe}", "{12345678-1234-1234-1234-1234567890ff}"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.Low) + " < " + p.High);
    EXPECT_TRUE(GUIDLess(G(p.Low), G(p.High)));
    EXPECT_FALSE(GUIDGreater(G(p.Low), G(p.High)));
    EXPECT_TRUE(GUIDGreater(G(p.High), G(p.Low)));
    EXPECT_FALSE(GUIDLess(G(p.High), G(p.Low)));
  }
  // The order is strict: a key is neither less nor greater than itself.
  const TGUID g = G("{8f3e2a10-0000-4000-8000-00000000abcd}");
  EXPECT_FALSE(GUIDLess(g, g));
  EXPECT_FALSE(GUIDGreater(g, g));

  // The order of random UUIDs is that of their upper-case texts.
  std::mt19937_64 rng(5);
  std::vector<TGUID> guids;
  for (int i = 0; i < 200; ++i) {
    TGUID r;
    const uint64_t a = rng(), b = rng();
    // The first 64-bit word fills D1, D2 and D3 from its high bits down. The second fills D4 with
    // its low byte first.
    r.D1 = static_cast<uint32_t>(a >> 32);
    r.D2 = static_cast<uint16_t>(a >> 16);
    r.D3 = static_cast<uint16_t>(a);
    for (int k = 0; k < 8; ++k) r.D4[k] = static_cast<uint8_t>(b >> (8 * k));
    // Every seventh key copies D1 from the key before it, and for odd i also D2. This makes some
    // comparisons fall through to D3 and D4.
    if (i % 7 == 0 && i > 0) {  // share leading fields with the previous one
      r.D1 = guids.back().D1;
      if (i % 2) r.D2 = guids.back().D2;
    }
    guids.push_back(r);
  }
  // Checks all 200×200 ordered pairs. The printed texts have a fixed width and the same
  // separators, and in ASCII '0'–'9' sort below 'A'–'F'. So string comparison matches an unsigned
  // comparison field by field.
  for (const TGUID& a : guids)
    for (const TGUID& b : guids) ASSERT_EQ(GUIDLess(a, b), GUIDToString(a) < GUIDToString(b));
}

TEST(TSpeedItemList, SortsByOsidAloneAndFindsEveryRecordOfOne) {
  // Keeps the record size bounded, because the lists hold many of these records.
  static_assert(sizeof(TSpeedItem) <= 48);
  TSpeedItemList list;
  list.SetCapacity(6);
  const char* osids[] = {"{c0000000-0000-4000-8000-000000000000}", "{a0000000-0000-4000-8000-000000000000}",
                         "{b0000000-0000-4000-8000-000000000000}", "{a0000000-0000-4000-8000-000000000000}",
                         "{d0000000-0000-4000-8000-000000000000}", "{a0000000-0000-4000-8000-000000000000}"};
  for (int i = 0; i < 6; ++i) {
    TSpeedItem item{};
    item.osid = G(osids[i]);
    // Speeds[0] = 10 + i tags each record with its insertion position. The b osid is at i = 2, so
    // it gives 12. The a osids are at i = 1, 3 and 5, so they give 11, 13 and 15.
    item.Speeds[0] = static_cast<uint8_t>(10 + i);
    list.Add(item);
  }
  // Inserted in the order c, a, b, a, d, a, so the list is not in order until Sort runs.
  EXPECT_FALSE(list.Sorted());
  list.Sort();
  // Only non-decreasing order is checked, because the three equal a keys end up next to each
  // other.
  for (int i = 1; i < list.Count(); ++i) EXPECT_FALSE(GUIDLess(list.Items(i).osid, list.Items(i - 1).osid));

  TSpeedItem probe{};
  probe.osid = G("{b0000000-0000-4000-8000-000000000000}");
  // The probe's speeds are ignored when searching. Only the osid is compared.
  const int32_t b = list.IndexOf(probe);
  ASSERT_GE(b, 0);
  EXPECT_EQ(list.Items(b).Speeds[0], 12);
  // Equal for the list whatever the speeds.
  probe.Speeds[0] = 99;
  EXPECT_TRUE(list.IsEqual(list.Items(b), probe));
  EXPECT_FALSE(list.IsLess(list.Items(b), probe));
  EXPECT_FALSE(list.IsGreater(list.Items(b), probe));

  // IndexRange is half-open, [First, Last), and covers every record with that osid.
  const TIndexRange a = list.IndexRange(G("{a0000000-0000-4000-8000-000000000000}"));
  ASSERT_EQ(a.Size(), 3);
  std::vector<int> speeds;
  for (int32_t i = a.First; i < a.Last; ++i) speeds.push_back(list.Items(i).Speeds[0]);
  // Sorted before comparing, because Sort does not fix the order among equal osids.
  std::sort(speeds.begin(), speeds.end());
  EXPECT_EQ(speeds, (std::vector<int>{11, 13, 15}));
  EXPECT_EQ(list.IndexRange(G("{d0000000-0000-4000-8000-000000000000}")).Size(), 1);

  // The e osid sorts after every listed key. IndexOf then gives -1 and IndexRange gives an empty
  // range.
  probe.osid = G("{e0000000-0000-4000-8000-000000000000}");
  EXPECT_EQ(list.IndexOf(probe), -1);
  EXPECT_TRUE(list.IndexRange(probe.osid).Empty());
}

// The bucket index finds what the list's own search finds: lists from empty to
// large, osids listed more than once, osids sharing their leading bits, and
// probes before, between and after the listed ones.
TEST(TOsidIndex, FindsTheSameRecordsAsTheList) {
  std::mt19937_64 random(7);
  // The sizes include an empty list, a one-record list and a list of 60000, all generated from a
  // fixed seed.
  for (int count : {0, 1, 2, 7, 9, 1000, 60000}) {
    TSpeedItemList list;
    std::vector<TGUID> probes;
    for (int i = 0; i < count; ++i) {
      TSpeedItem item{};
      const uint64_t hi = random(), lo = random();
      // The two random words fill all 16 bytes of the key: D1, D2 and D3 take 8 bytes, and D4
      // takes the other 8.
      std::memcpy(&item.osid, &hi, 8);
      std::memcpy(reinterpret_cast<char*>(&item.osid) + 8, &lo, 8);
      // Clearing the low 24 bits of D1 gives many keys the same top byte.
      if (i % 5 == 1) item.osid.D1 &= 0xFF000000u;  // crowds a few buckets
      // i % 7 == 3 only holds when i ≥ 3, so i - 1 is always a valid index. This copies the key of
      // the previous record, which has not been sorted yet.
      if (i % 7 == 3) item.osid = list.Items(i - 1).osid;  // a repeated osid
      list.Add(item);
      probes.push_back(item.osid);
      // Flipping the lowest bit of the last byte gives a key that is usually absent but sorts
      // right next to a listed one.
      TGUID near = item.osid;
      near.D4[7] ^= 1;
      probes.push_back(near);
    }
    // Adds 200 probes with a random D1 and every other field zero, spread between the listed keys.
    for (int i = 0; i < 200; ++i) {
      TGUID g{};
      g.D1 = static_cast<uint32_t>(random());
      probes.push_back(g);
    }
    // The largest possible key and the smallest possible key, which probe past both ends of the
    // list.
    probes.push_back(TGUID{0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
    probes.push_back(TGUID{});
    // Sort must come before Build, because the index records positions in the sorted list.
    list.Sort();
    TOsidIndex index;
    index.Build(list);
    for (const TGUID& g : probes) {
      const TIndexRange want = list.IndexRange(g), got = index.Range(list, g);
      // For an empty range only emptiness is compared, since First and Last may differ between two
      // empty answers.
      ASSERT_EQ(got.Empty(), want.Empty()) << count << " " << GUIDToString(g);
      if (!want.Empty()) {
        EXPECT_EQ(got.First, want.First);
        EXPECT_EQ(got.Last, want.Last);
      }
    }
  }
}

TEST(TVehicleRestrictionList, SeveralKindsOnOneLink) {
  static_assert(sizeof(TVehicleRestriction) <= 32);
  TVehicleRestrictionList list;
  const TGUID link = G("{5a000000-0000-4000-8000-000000000001}");
  const TGUID other = G("{5a000000-0000-4000-8000-000000000000}");
  // Each record is initialised as {osid, kind, Value}. The other key differs from link only in its
  // last byte, so it sorts just before link.
  list.Add({link, vrHeight, 4.2});
  list.Add({other, vrWidth, 2.0});
  list.Add({link, vrWeight, 7.5});
  list.Sort();
  TVehicleRestriction probe{};
  probe.osid = link;
  const int32_t hit = list.IndexOf(probe);
  ASSERT_GE(hit, 0);
  // IndexOf may return either of the two link records.
  EXPECT_EQ(list.Items(hit).osid, link);  // one of the two; which one is not fixed
  const TIndexRange range = list.IndexRange(link);
  ASSERT_EQ(range.Size(), 2);
  double sum = 0;
  for (int32_t i = range.First; i < range.Last; ++i) sum += list.Items(i).Value;
  // 4.2 + 7.5 = 11.7. EXPECT_DOUBLE_EQ allows the few units of rounding in the last place that the
  // addition can produce.
  EXPECT_DOUBLE_EQ(sum, 11.7);
  EXPECT_EQ(list.IndexRange(other).Size(), 1);
}

// Matching is exact: lower case, a trailing space, the empty text and unlisted names all map to
// vrUnknown.
TEST(StrToRestrictionType, ExactTextsOnly) {
  const std::pair<const char*, TRestrictionType> cases[] = {
      {"Maximum Height", vrHeight},
      {"Maximum Width", vrWidth},
      {"Maximum Length", vrLength},
      {"Maximum Total Weight", vrWeight},
      {"Maximum Single Axle Weight", vrWeight1},
      {"Maximum Double Axle Weight", vrWeight2},
      {"Maximum Triple Axle Weight", vrWeight3},
      {"maximum height", vrUnknown},
      {"Maximum Height ", vrUnknown},
      {"", vrUnknown},
      {"Maximum Unladen Weight", vrUnknown},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(StrToRestrictionType(text), type) << text;
}

// A zero direction means the other is used alone, divided by 1.609: 50 → 31.07 → 31, and 48 →
// 29.83 → 30. With both non-zero the mean is used: (50 + 60) / 3.218 = 34.18 → 34. Exact halves go
// to the even number: 4.0225 → 2.5 → 2, 5.6315 → 3.5 → 4, 0.8045 → 0.5 → 0, 2.4135 → 1.5 → 2.
// Negatives round toward the nearest whole too: -50 → -31.
TEST(SpeedPairToMph, OneDirectionAloneOrTheMeanHalvesToEven) {
  const struct {
    double In, Against;
    int64_t Mph;
  } cases[] = {
      {0, 0, 0},        {50, 0, 31},     {0, 48, 30},   {50, 60, 34},    {80.45, 0, 50},
      {4.0225, 0, 2},   {0, 4.0225, 2},  {5.6315, 0, 4}, {0, 5.6315, 4}, {8.045, 8.045, 5},
      {1.609, 0, 1},    {0.8045, 0, 0},  {2.4135, 0, 2}, {100, 1, 31},   {-50, 0, -31},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedPairToMph(c.In, c.Against), c.Mph) << c.In << " " << c.Against;
}

TEST(SpeedPairToMph, AgreesWithFloorAndRemainderOverManySpeeds) {
  // Rounds half to even. At exactly .5 it rounds up only when the floor is odd. For -2.5 the floor
  // is -3, the rest is 0.5 and fmod(-3, 2) is -1, so the result is -2.
  auto reference = [](double q) {
    const double floor = std::floor(q);
    const double rest = q - floor;
    return static_cast<int64_t>(rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2.0) != 0.0) ? floor + 1 : floor);
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> kph(-300, 300);
  for (int i = 0; i < 200000; ++i) {
    // Random speeds, and speeds that give exact halves and whole numbers.
    const double a = i % 3 == 0 ? kph(random) : (static_cast<double>(i % 4000) - 2000) / 8 * 1.609;
    // Every fifth b is zero, which drives the one-direction path.
    const double b = i % 5 == 0 ? 0 : kph(random);
    // Mirrors the choice the conversion makes. A zero side means the other side is used alone, and
    // two non-zero sides use their mean over 2 × 1.609 = 3.218. When both sides are zero, q is 0.
    const double q = a == 0 ? b / 1.609 : b == 0 ? a / 1.609 : (a + b) / 3.218;
    ASSERT_EQ(SpeedPairToMph(a, b), reference(q)) << a << " " << b;
  }
  // Results outside the int64 range saturate at its maximum and minimum.
  EXPECT_EQ(SpeedPairToMph(1E300, 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(SpeedPairToMph(-1E300, 0), std::numeric_limits<int64_t>::min());
  // 1E17 mph is still inside the int64 range (about 9.2E18), so no saturation happens and the
  // reference applies.
  EXPECT_EQ(SpeedPairToMph(1.609 * 1E17, 0), reference(1.609 * 1E17 / 1.609));
}

// A space or a hyphen starts a word, and every other letter is lowered. A tab or a line break does
// not start a word, as "Tab\tsep" shows. An apostrophe or a period does not start one either.
// Accented, Welsh and Cyrillic letters follow their own case pairs, and ß stays one letter rather
// than becoming SS.
TEST(CapitalizeWords, WordsStartAfterBlanksAndHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"NORTH-WEST COAST PATH", "North-West Coast Path"},
      {"o'brien's way", "O'brien's Way"},
      {"st. mary's  lane", "St. Mary's  Lane"},
      {"", ""},
      {" leading", " Leading"},
      {"tab\tsep", "Tab\tsep"},
      {"line\nbreak", "Line\nbreak"},
      {"ÉCOLE ÖSTRA ÅBY", "École Östra Åby"},
      {"heol ŵyl ŷd âl", "Heol Ŵyl Ŷd Âl"},
      {"ФЕДЕРАЛЬНАЯ дорога", "Федеральная Дорога"},
      {"straße", "Straße"},  // ß keeps its length
      {"ŒUVRE-ÉTÉ", "Œuvre-Été"},
      {"😀 smile", "😀 Smile"},  // units outside the basic plane pass unchanged
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CapitalizeWords(in, "en_GB"), out) << in;
}

TEST(CapitalizeWords, FollowsTheLocalesCaseRules) {
  EXPECT_EQ(CapitalizeWords("istanbul irmak", "tr"), "İstanbul İrmak");
  EXPECT_EQ(CapitalizeWords("KIZ", "tr"), "Kız");
  EXPECT_EQ(CapitalizeWords("KIZ", "en"), "Kiz");
  EXPECT_EQ(CapitalizeWords("istanbul", "en"), "Istanbul");
}

}  // namespace
