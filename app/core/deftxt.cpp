// The factory image of the text memory (DefTxt): one line per text record.
//
// The record places are the file and wire format of TM (see tm.h): error n at 250 + 26n,
// message k at 3604 + 26k, caption k at 6932 + 18k, label k at 9236 + 9k.
#include <cstring>
#include <string_view>

#include "app/core/defaults.h"
#include "app/core/tm.h"

u8 DefTxt[TM_SIZE];

namespace {

struct DefaultText {
  TextKind kind;
  int index;
  std::string_view text;
};

// Every default text, by kind and record number.
constexpr DefaultText kTexts[] = {
    {TextKind::Weekday, 0, "Monday"},       {TextKind::Weekday, 1, "Tuesday"},
    {TextKind::Weekday, 2, "Wednesday"},    {TextKind::Weekday, 3, "Thursday"},
    {TextKind::Weekday, 4, "Friday"},       {TextKind::Weekday, 5, "Saturday"},
    {TextKind::Weekday, 6, "Sunday"},       {TextKind::Month, 0, "January"},
    {TextKind::Month, 1, "February"},       {TextKind::Month, 2, "March"},
    {TextKind::Month, 3, "April"},          {TextKind::Month, 4, "May"},
    {TextKind::Month, 5, "June"},           {TextKind::Month, 6, "July"},
    {TextKind::Month, 7, "August"},         {TextKind::Month, 8, "September"},
    {TextKind::Month, 9, "October"},        {TextKind::Month, 10, "November"},
    {TextKind::Month, 11, "December"},      {TextKind::Error, 1, "Invalid   Entry"},
    {TextKind::Error, 7, "TransBuf  Full"}, {TextKind::Error, 34, "Logging   Error"},
    {TextKind::Message, 1, "Powered Up"},   {TextKind::Message, 39, "One Moment Please"},
};

void build_def_txt() {
  std::memset(DefTxt, 0, TM_SIZE);
  std::memcpy(DefTxt, "JTXT 1.00", 10);
  for (const DefaultText& t : kTexts) {
    // Records lie at the same offsets in TM and in its default image.
    u8* rec = TmRecord(t.kind, t.index);
    if (rec == nullptr) continue;
    u32 room = TmRecordSize(t.kind) - 1;  // the last byte stays NUL
    std::memcpy(DefTxt + (rec - TM), t.text.data(), t.text.size() < room ? t.text.size() : room);
  }
}

struct DefTxtBuilder {
  DefTxtBuilder() { build_def_txt(); }
} def_txt_builder;

}  // namespace
