#include "wordlist/wordlist.h"

namespace {

// Folding tables for the Latin blocks that the word lists of European and
// Vietnamese orthographies use, one character per code point: the letter
// it folds to, a digit for a letter that folds to two (see two_letters), or
// "." for a character that is no letter we can spell with A to Z (IPA and
// African letters such as schwa, clicks, tone letters).  The comment
// beside each row shows its sixteen characters.
const char latin_fold[] =
    "AAAAAA1CEEEEIIII" // U+00C0 ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ
    "DNOOOOO.OUUUUY43" // U+00D0 ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß
    "AAAAAA1CEEEEIIII" // U+00E0 àáâãäåæçèéêëìíîï
    "DNOOOOO.OUUUUY4Y" // U+00F0 ðñòóôõö÷øùúûüýþÿ
    "AAAAAACCCCCCCCDD" // U+0100 ĀāĂăĄąĆćĈĉĊċČčĎď
    "DDEEEEEEEEEEGGGG" // U+0110 ĐđĒēĔĕĖėĘęĚěĜĝĞğ
    "GGGGHHHHIIIIIIII" // U+0120 ĠġĢģĤĥĦħĨĩĪīĬĭĮį
    "II55JJKKKLLLLLLL" // U+0130 İıĲĳĴĵĶķĸĹĺĻļĽľĿ
    "LLLNNNNNNN99OOOO" // U+0140 ŀŁłŃńŅņŇňŉŊŋŌōŎŏ
    "OO22RRRRRRSSSSSS" // U+0150 ŐőŒœŔŕŖŗŘřŚśŜŝŞş
    "SSTTTTTTUUUUUUUU" // U+0160 ŠšŢţŤťŦŧŨũŪūŬŭŮů
    "UUUUWWYYYZZZZZZS" // U+0170 ŰűŲųŴŵŶŷŸŹźŻżŽžſ
    "BBBB...CCDDDD..." // U+0180 ƀƁƂƃƄƅƆƇƈƉƊƋƌƍƎƏ
    ".FFG...IKKL..NN." // U+0190 ƐƑƒƓƔƕƖƗƘƙƚƛƜƝƞƟ
    "OO..PP.....TTTTU" // U+01A0 ƠơƢƣƤƥƦƧƨƩƪƫƬƭƮƯ
    "U.VYYZZ........." // U+01B0 ưƱƲƳƴƵƶƷƸƹƺƻƼƽƾƿ
    "....666777888AAI" // U+01C0 ǀǁǂǃǄǅǆǇǈǉǊǋǌǍǎǏ
    "IOOUUUUUUUUUU.AA" // U+01D0 ǐǑǒǓǔǕǖǗǘǙǚǛǜǝǞǟ
    "AA11GGGGKKOOOO.." // U+01E0 ǠǡǢǣǤǥǦǧǨǩǪǫǬǭǮǯ
    "J666GG..NNAA11OO" // U+01F0 ǰǱǲǳǴǵǶǷǸǹǺǻǼǽǾǿ
    "AAAAEEEEIIIIOOOO" // U+0200 ȀȁȂȃȄȅȆȇȈȉȊȋȌȍȎȏ
    "RRRRUUUUSSTT..HH" // U+0210 ȐȑȒȓȔȕȖȗȘșȚțȜȝȞȟ
    "ND..ZZAAEEOOOOOO" // U+0220 ȠȡȢȣȤȥȦȧȨȩȪȫȬȭȮȯ
    "OOYYLNTJ..ACCLTS" // U+0230 ȰȱȲȳȴȵȶȷȸȹȺȻȼȽȾȿ
    "Z..BU.EEJJQQRRYY" // U+0240 ɀɁɂɃɄɅɆɇɈɉɊɋɌɍɎɏ
    ;
const char latin_additional_fold[] =
    "AABBBBBBCCDDDDDD" // U+1E00 ḀḁḂḃḄḅḆḇḈḉḊḋḌḍḎḏ
    "DDDDEEEEEEEEEEFF" // U+1E10 ḐḑḒḓḔḕḖḗḘḙḚḛḜḝḞḟ
    "GGHHHHHHHHHHIIII" // U+1E20 ḠḡḢḣḤḥḦḧḨḩḪḫḬḭḮḯ
    "KKKKKKLLLLLLLLMM" // U+1E30 ḰḱḲḳḴḵḶḷḸḹḺḻḼḽḾḿ
    "MMMMNNNNNNNNOOOO" // U+1E40 ṀṁṂṃṄṅṆṇṈṉṊṋṌṍṎṏ
    "OOOOPPPPRRRRRRRR" // U+1E50 ṐṑṒṓṔṕṖṗṘṙṚṛṜṝṞṟ
    "SSSSSSSSSSTTTTTT" // U+1E60 ṠṡṢṣṤṥṦṧṨṩṪṫṬṭṮṯ
    "TTUUUUUUUUUUVVVV" // U+1E70 ṰṱṲṳṴṵṶṷṸṹṺṻṼṽṾṿ
    "WWWWWWWWWWXXXXYY" // U+1E80 ẀẁẂẃẄẅẆẇẈẉẊẋẌẍẎẏ
    "ZZZZZZHTWYASSS3." // U+1E90 ẐẑẒẓẔẕẖẗẘẙẚẛẜẝẞẟ
    "AAAAAAAAAAAAAAAA" // U+1EA0 ẠạẢảẤấẦầẨẩẪẫẬậẮắ
    "AAAAAAAAEEEEEEEE" // U+1EB0 ẰằẲẳẴẵẶặẸẹẺẻẼẽẾế
    "EEEEEEEEIIIIOOOO" // U+1EC0 ỀềỂểỄễỆệỈỉỊịỌọỎỏ
    "OOOOOOOOOOOOOOOO" // U+1ED0 ỐốỒồỔổỖỗỘộỚớỜờỞở
    "OOOOUUUUUUUUUUUU" // U+1EE0 ỠỡỢợỤụỦủỨứỪừỬửỮữ
    "UUYYYYYYYY00VVYY" // U+1EF0 ỰựỲỳỴỵỶỷỸỹỺỻỼỽỾỿ
    ;

// Which code points of the same two blocks are capitals: "C" for a capital
// letter (upper case or title case, as ǅ), "." for anything else.  The
// comment beside each row shows its sixteen characters.
const char latin_capitals[] =
    "CCCCCCCCCCCCCCCC" // U+00C0 ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ
    "CCCCCCC.CCCCCCC." // U+00D0 ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß
    "................" // U+00E0 àáâãäåæçèéêëìíîï
    "................" // U+00F0 ðñòóôõö÷øùúûüýþÿ
    "C.C.C.C.C.C.C.C." // U+0100 ĀāĂăĄąĆćĈĉĊċČčĎď
    "C.C.C.C.C.C.C.C." // U+0110 ĐđĒēĔĕĖėĘęĚěĜĝĞğ
    "C.C.C.C.C.C.C.C." // U+0120 ĠġĢģĤĥĦħĨĩĪīĬĭĮį
    "C.C.C.C..C.C.C.C" // U+0130 İıĲĳĴĵĶķĸĹĺĻļĽľĿ
    ".C.C.C.C..C.C.C." // U+0140 ŀŁłŃńŅņŇňŉŊŋŌōŎŏ
    "C.C.C.C.C.C.C.C." // U+0150 ŐőŒœŔŕŖŗŘřŚśŜŝŞş
    "C.C.C.C.C.C.C.C." // U+0160 ŠšŢţŤťŦŧŨũŪūŬŭŮů
    "C.C.C.C.CC.C.C.." // U+0170 ŰűŲųŴŵŶŷŸŹźŻżŽžſ
    ".CC.C.CC.CCC..CC" // U+0180 ƀƁƂƃƄƅƆƇƈƉƊƋƌƍƎƏ
    "CC.CC.CCC...CC.C" // U+0190 ƐƑƒƓƔƕƖƗƘƙƚƛƜƝƞƟ
    "C.C.C.CC.C..C.CC" // U+01A0 ƠơƢƣƤƥƦƧƨƩƪƫƬƭƮƯ
    ".CCC.C.CC...C..." // U+01B0 ưƱƲƳƴƵƶƷƸƹƺƻƼƽƾƿ
    "....CC.CC.CC.C.C" // U+01C0 ǀǁǂǃǄǅǆǇǈǉǊǋǌǍǎǏ
    ".C.C.C.C.C.C..C." // U+01D0 ǐǑǒǓǔǕǖǗǘǙǚǛǜǝǞǟ
    "C.C.C.C.C.C.C.C." // U+01E0 ǠǡǢǣǤǥǦǧǨǩǪǫǬǭǮǯ
    ".CC.C.CCC.C.C.C." // U+01F0 ǰǱǲǳǴǵǶǷǸǹǺǻǼǽǾǿ
    "C.C.C.C.C.C.C.C." // U+0200 ȀȁȂȃȄȅȆȇȈȉȊȋȌȍȎȏ
    "C.C.C.C.C.C.C.C." // U+0210 ȐȑȒȓȔȕȖȗȘșȚțȜȝȞȟ
    "C.C.C.C.C.C.C.C." // U+0220 ȠȡȢȣȤȥȦȧȨȩȪȫȬȭȮȯ
    "C.C.......CC.CC." // U+0230 ȰȱȲȳȴȵȶȷȸȹȺȻȼȽȾȿ
    ".C.CCCC.C.C.C.C." // U+0240 ɀɁɂɃɄɅɆɇɈɉɊɋɌɍɎɏ
    ;
const char latin_additional_capitals[] =
    "C.C.C.C.C.C.C.C." // U+1E00 ḀḁḂḃḄḅḆḇḈḉḊḋḌḍḎḏ
    "C.C.C.C.C.C.C.C." // U+1E10 ḐḑḒḓḔḕḖḗḘḙḚḛḜḝḞḟ
    "C.C.C.C.C.C.C.C." // U+1E20 ḠḡḢḣḤḥḦḧḨḩḪḫḬḭḮḯ
    "C.C.C.C.C.C.C.C." // U+1E30 ḰḱḲḳḴḵḶḷḸḹḺḻḼḽḾḿ
    "C.C.C.C.C.C.C.C." // U+1E40 ṀṁṂṃṄṅṆṇṈṉṊṋṌṍṎṏ
    "C.C.C.C.C.C.C.C." // U+1E50 ṐṑṒṓṔṕṖṗṘṙṚṛṜṝṞṟ
    "C.C.C.C.C.C.C.C." // U+1E60 ṠṡṢṣṤṥṦṧṨṩṪṫṬṭṮṯ
    "C.C.C.C.C.C.C.C." // U+1E70 ṰṱṲṳṴṵṶṷṸṹṺṻṼṽṾṿ
    "C.C.C.C.C.C.C.C." // U+1E80 ẀẁẂẃẄẅẆẇẈẉẊẋẌẍẎẏ
    "C.C.C.........C." // U+1E90 ẐẑẒẓẔẕẖẗẘẙẚẛẜẝẞẟ
    "C.C.C.C.C.C.C.C." // U+1EA0 ẠạẢảẤấẦầẨẩẪẫẬậẮắ
    "C.C.C.C.C.C.C.C." // U+1EB0 ẰằẲẳẴẵẶặẸẹẺẻẼẽẾế
    "C.C.C.C.C.C.C.C." // U+1EC0 ỀềỂểỄễỆệỈỉỊịỌọỎỏ
    "C.C.C.C.C.C.C.C." // U+1ED0 ỐốỒồỔổỖỗỘộỚớỜờỞở
    "C.C.C.C.C.C.C.C." // U+1EE0 ỠỡỢợỤụỦủỨứỪừỬửỮữ
    "C.C.C.C.C.C.C.C." // U+1EF0 ỰựỲỳỴỵỶỷỸỹỺỻỼỽỾỿ
    ;

static_assert(sizeof latin_capitals == sizeof latin_fold && sizeof latin_additional_capitals == sizeof latin_additional_fold,
              "the case tables cover the folding tables' code points");

// Digit d of the tables stands for two_letters[d]: ligatures and letters
// that the orthographies themselves spell with two (ß as SS, þ as TH).
const char *const two_letters[10] = {"LL", "AE", "OE", "SS", "TH", "IJ", "DZ", "LJ", "NJ", "NG"};

bool foldfromtable(const char *table, uint32_t first, uint32_t count, uint32_t cp, std::string &out) {
  if (cp < first || cp >= first + count) {
    return false;
  }
  const char c = table[cp - first];
  if (c >= 'A' && c <= 'Z') {
    out += c;
    return true;
  }
  if (c >= '0' && c <= '9') {
    out += two_letters[c - '0'];
    return true;
  }
  return false;
}

// Decodes one UTF-8 sequence at s[i], advancing i; false for a malformed
// sequence (stray continuation byte, overlong form, surrogate, beyond
// U+10FFFF), which a list in another encoding would produce.
bool decodeutf8(const std::string &s, size_t &i, uint32_t &cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  size_t extra = 0;
  uint32_t least = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1Fu;
    extra = 1;
    least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0Fu;
    extra = 2;
    least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07u;
    extra = 3;
    least = 0x10000;
  } else {
    return false;
  }
  for (size_t k = 1; k <= extra; k++) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      return false;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return false;
  }
  i += extra + 1;
  return true;
}

bool iscapital(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') {
    return true;
  }
  if (cp >= 0x00C0 && cp < 0x00C0 + sizeof latin_capitals - 1) {
    return latin_capitals[cp - 0x00C0] == 'C';
  }
  if (cp >= 0x1E00 && cp < 0x1E00 + sizeof latin_additional_capitals - 1) {
    return latin_additional_capitals[cp - 0x1E00] == 'C';
  }
  return false;
}

} // namespace

bool hascapital(const std::string &line) {
  size_t i = 0;
  while (i < line.size()) {
    uint32_t cp = 0;
    if (!decodeutf8(line, i, cp)) {
      i++; // not UTF-8 here: no letter we know
    } else if (iscapital(cp)) {
      return true;
    }
  }
  return false;
}

bool foldcodepoint(uint32_t cp, std::string &out) {
  if (cp >= 'A' && cp <= 'Z') {
    out += static_cast<char>(cp);
    return true;
  }
  if (cp >= 'a' && cp <= 'z') {
    out += static_cast<char>(cp - 'a' + 'A');
    return true;
  }
  // Combining accents, as in a list written in decomposed form (e and a
  // combining acute for é): the base letter before them has been folded.
  if (cp >= 0x0300 && cp <= 0x036F) {
    return true;
  }
  return foldfromtable(latin_fold, 0x00C0, sizeof latin_fold - 1, cp, out) ||
         foldfromtable(latin_additional_fold, 0x1E00, sizeof latin_additional_fold - 1, cp, out);
}

foldedline foldline(const std::string &line) {
  foldedline r{lineignored, "", false};
  size_t first = 0;
  size_t last = line.size();
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (first < last && blank(line[first])) {
    first++;
  }
  while (last > first && blank(line[last - 1])) {
    last--;
  }
  if (first == last || line[first] == '#') {
    return r;
  }
  if (line[first] == '*') {
    r.marked = true;
    first++;
  }
  const std::string text = line.substr(first, last - first);
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    if (!decodeutf8(text, i, cp) || !foldcodepoint(cp, r.word)) {
      r.kind = linenotletters;
      r.word.clear();
      return r;
    }
  }
  if (r.word.empty()) {
    // "*" alone, or accents with no letter under them.
    r.kind = linenotletters;
  } else if (r.word.size() > static_cast<size_t>(mkdict_max_len)) {
    r.kind = linetoolong;
    r.word.clear();
  } else {
    r.kind = lineword;
  }
  return r;
}

phrasekind foldphrase(const std::string &text, std::string &letters) {
  letters.clear();
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    if (!decodeutf8(text, i, cp)) {
      letters.clear();
      return phrasenotutf8;
    }
    // Whatever is no letter is only what separates the words.
    foldcodepoint(cp, letters);
  }
  return letters.empty() ? phrasenoletters : phraseletters;
}
