// The XML reader: its accept/reject decisions and events against libxml2 (xmllint),
// expat (xmlwf) and Python's expat on a small corpus, its errors with their lines, the
// entities, aborts, the handler chain, the user-data stack and the nesting bound.
#include "app/comm/simplexml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"

namespace {

// JPOS_SOURCE_DIR is set by the build, so the corpus is found whatever directory the test is
// started from.
const std::filesystem::path kCorpus =
    std::filesystem::path(JPOS_SOURCE_DIR) / "tests/comm/data/xml";
// Absolute paths, so PATH plays no part in which tools are run. A missing one fails the corpus
// test instead of skipping it.
const char* const kPython = "/usr/bin/python3";
const char* const kXmllint = "/usr/bin/xmllint";
const char* const kXmlwf = "/usr/bin/xmlwf";

// Writes text as printable ASCII so that events compare as plain strings. Every other byte, and
// the backslash itself, becomes \xHH: a newline gives \x0A and a backslash \x5C, so an escape
// cannot be confused with literal text. It stops at the first NUL and needs a non-null pointer.
std::string escape(const char* s) {
  std::string out;
  // Read as unsigned: where char is signed, a byte such as 0xC3 would be negative and print as
  // more than two hex digits.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
      out += static_cast<char>(*p);
    } else {
      // Holds the backslash, the x, two digits and the closing NUL.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", *p);
      out += buf;
    }
  }
  return out;
}

// Records every event in the form of xml_events.py; every element gets this handler.
std::vector<std::string>* g_events;

// Appends to the vector g_events points to, which must be alive while the parse runs. Each record
// starts with a letter for its kind (S, A, T or E), so none is empty.
SimpleXmlHandler recorder(SimpleXmlParser, int event, const char* name, const char* attribute,
                          const char* value) {
  std::vector<std::string>& ev = *g_events;
  switch (event) {
    case SIMPLE_XML_EVENT_ADD_SUBTAG:
      ev.push_back("S " + escape(name));
      break;
    case SIMPLE_XML_EVENT_ATTRIBUTE:
      ev.push_back("A " + escape(attribute) + "=" + escape(value));
      break;
    case SIMPLE_XML_EVENT_CONTENT:
      // Consecutive pieces of text are joined into one record, so the result does not depend on
      // how the parser splits it. Looking at the first letter is enough, because T starts text
      // records only.
      if (!ev.empty() && ev.back()[0] == 'T')
        ev.back() += escape(value);
      else
        ev.push_back("T " + escape(value));
      break;
    case SIMPLE_XML_EVENT_END_TAG:
      ev.push_back("E " + escape(name));
      break;
    default:
      break;
  }
  // The handler returned for a start tag serves that child element, so returning itself carries
  // the recording down to every depth.
  return {recorder};
}

struct Result {
  unsigned error;
  long line;
  std::string description;
  std::vector<std::string> events;
};

// Runs one document through a fresh parser. g_events is pointed at this call's own result, so
// handlers may record only while the parse is running.
Result parse(const std::string& doc, SimpleXmlTagHandler handler = recorder) {
  Result r;
  g_events = &r.events;
  SimpleXmlParser p = simpleXmlCreateParser(doc.data(), static_cast<long>(doc.size()));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function has
  // a result to return.
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return r;
  r.error = simpleXmlParse(p, handler);
  r.line = simpleXmlGetLineNumber(p);
  // Copied into a std::string before the parser is destroyed, so the result does not depend on the
  // parser's lifetime.
  r.description = simpleXmlGetErrorDescription(p);
  simpleXmlDestroyParser(p);
  return r;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary, so that CR LF and lone CR bytes reach the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file name states the expected verdict, and xmllint, xmlwf and this parser must each agree
// with it. Documents that are accepted must also give the same events as the Python script.
TEST(SimpleXml, AcceptsAndRejectsLikeLibxml2AndExpat) {
  for (const char* tool : {kPython, kXmllint, kXmlwf})
    ASSERT_EQ(access(tool, X_OK), 0) << tool << " missing: run tools/setup";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    SCOPED_TRACE(name);
    ++files;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "ok_a.xml" is valid, "not_ok_a.xml" is not.
    const bool valid = name.rfind("ok_", 0) == 0;
    int status;
    RunTool({kXmllint, "--noout", path}, status);
    EXPECT_EQ(status == 0, valid) << "xmllint";
    RunTool({kXmlwf, path}, status);
    EXPECT_EQ(status == 0, valid) << "xmlwf";
    const Result r = parse(read_file(entry.path()));
    EXPECT_EQ(r.error == 0, valid) << r.description;
    if (valid) {
      // Python's expat reports the same events.
      const std::string expected = RunTool(
          {kPython, std::string(JPOS_SOURCE_DIR) + "/tests/comm/xml_events.py", path}, status);
      ASSERT_EQ(status, 0);
      std::string ours;
      // One event per line, the layout of the script's output.
      for (const std::string& e : r.events) ours += e + "\n";
      EXPECT_EQ(ours, expected);
    }
  }
  // Without this an empty corpus would pass, as the loop would check nothing.
  EXPECT_GE(files, 20);
}

TEST(SimpleXml, ErrorsWithTheirLines) {
  struct Case {
    std::string doc;
    unsigned error;
    long line;
    const char* text;
  } cases[] = {
      {"<a>\n<b>\n</c>\n</a>\n", 11, 3, "mismatched end tag"},
      {"<a><b></b>", 3, 1, "unexpected end of xml data"},
      {"<a>\n\n<b x='1", 3, 3, "unexpected end of xml data"},
      {"<a>fish & chips</a>", 4, 1, "illegal use of ampersand (&)"},
      {"<a>&euro;</a>", 4, 1, "illegal use of ampersand (&)"},
      {"<a>\n&#256;</a>", 5, 2, "unicode characters are not supported"},
      {"<a x='1'/ >", 6, 1, "greater than sign (>) expected"},
      {"<a\nx=1/>", 7, 2, "quote (either ' or \") expected"},
      {"", 10, 1, "no document tag found"},
      {"<!-- only a comment -->", 10, 1, "no document tag found"},
      {"\n\ntext<a/>", 10, 3, "no document tag found"},
      {"</a>", 10, 1, "no document tag found"},
      {"<!ENTITY x 'y'><a/>", 10, 1, "no document tag found"},
      {"<a =\"1\"/>", 12, 1, "attribute expected"},
      {"<a x \"1\"/>", 13, 1, "equal sign (=) expected"},
      {"<a x/>", 13, 1, "equal sign (=) expected"},
      // Line ends: LF, CR LF and a lone CR each count one line.
      {"<a>\r\n\r\n</b>", 11, 3, "mismatched end tag"},
      {"<a>\r\r</b>", 11, 3, "mismatched end tag"},
      {"<a>\n\r\n\r</b>", 11, 4, "mismatched end tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const Result r = parse(c.doc);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.description, c.text);
  }
}

// Three refusals are told apart: 3 when the data ends inside the reference, 5 for a number above
// 255, and 4 for anything else malformed or unknown. The very long number is beyond 64 bits and
// must still give 5, not wrap round to a small value.
TEST(SimpleXml, Entities) {
  struct Case {
    const char* doc;
    const char* text;  // null: refused with `error`
    unsigned error;
  } cases[] = {
      {"<a>&#65;</a>", "A", 0},
      {"<a>&#x41;&#X41;</a>", nullptr, 4},  // the x is lower case only
      {"<a>&#x41;&#x6a;&#x6A;</a>", "Ajj", 0},
      {"<a>&#0000000000065;</a>", "A", 0},
      {"<a>&#255;</a>", "\xFF", 0},
      {"<a>&#256;</a>", nullptr, 5},
      {"<a>&#x100;</a>", nullptr, 5},
      {"<a>&#99999999999999999999999;</a>", nullptr, 5},
      {"<a>&#0;</a>", nullptr, 4},  // a text cannot carry a NUL
      {"<a>&#;</a>", nullptr, 4},
      {"<a>&#12a;</a>", nullptr, 4},
      {"<a>&amp;&lt;&gt;&quot;&apos;</a>", "&<>\"'", 0},
      {"<a>&AMP;</a>", nullptr, 4},
      {"<a>&ampx;</a>", nullptr, 4},
      {"<a>&amp</a>", nullptr, 4},
      {"<a>&am", nullptr, 3},
      {"<a>&#6", nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const Result r = parse(c.doc);
    EXPECT_EQ(r.error, c.error);
    if (c.text) {
      // Start tag, text and end tag; the size is asserted first because the next line indexes the
      // vector.
      ASSERT_EQ(r.events.size(), 3u);
      EXPECT_EQ(r.events[1], "T " + escape(c.text));
    }
  }
  // Attribute values are resolved alike.
  EXPECT_EQ(parse("<a v='&#x3C;&apos;'/>").events[1], "A v=<'");
}

// Set before each parse and read by aborter when it meets <stop>.
unsigned g_abort_code;
// Records the event after asking for the abort, so the start of <stop> itself is still in the
// list.
SimpleXmlHandler aborter(SimpleXmlParser p, int event, const char* name, const char* attribute,
                         const char* value) {
  if (event == SIMPLE_XML_EVENT_ADD_SUBTAG && std::string(name) == "stop")
    simpleXmlParseAbort(p, g_abort_code);
  recorder(p, event, name, attribute, value);
  return {aborter};
}

// With 1000 and 1001 the list ends at the starts of <a> and <stop>, two events. 999 is not taken
// as an abort, so the parse finishes without error and reports all six: three starts and three
// ends.
TEST(SimpleXml, AbortFromAHandler) {
  struct Case {
    unsigned code;
    unsigned result;
    const char* text;
    std::size_t events;
  } cases[] = {
      {1001, 1001, "parsing aborted", 2}, {1000, 1000, "unknown error", 2}, {999, 0, "", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_abort_code = c.code;
    const Result r = parse("<a><stop/><after/></a>", aborter);
    EXPECT_EQ(r.error, c.result);
    EXPECT_EQ(r.description, c.text);
    EXPECT_EQ(r.events.size(), c.events);  // nothing is reported after an abort
  }
}

// A handler of <order> that takes only the <item> children; everything else of the
// document is left to the handler that does nothing.
std::vector<std::string> g_items;
// Takes the text directly inside an item. The empty handler it returns leaves any element nested
// in the item unrecorded.
SimpleXmlHandler item_handler(SimpleXmlParser, int event, const char*, const char*,
                              const char* value) {
  if (event == SIMPLE_XML_EVENT_CONTENT) g_items.push_back(value);
  return {};
}
// Sees only the direct children of <order>. For <note> it returns an empty handler, so an <item>
// inside the note never gets item_handler.
SimpleXmlHandler order_handler(SimpleXmlParser, int event, const char* name, const char*,
                               const char*) {
  if (event == SIMPLE_XML_EVENT_ADD_SUBTAG && std::string(name) == "item") return {item_handler};
  return {};
}
SimpleXmlHandler document_handler(SimpleXmlParser, int event, const char* name, const char*,
                                  const char*) {
  if (event == SIMPLE_XML_EVENT_ADD_SUBTAG && std::string(name) == "order") return {order_handler};
  return {};
}

// Comments, processing instructions and declarations inside content are skipped; a
// character-data section is text as it stands.
TEST(SimpleXml, MarkupInsideContentIsSkipped) {
  // The comment, the instruction and the declaration each contain a ">" that must not end them
  // early. The "&amp;" of the character-data section stays unresolved, and recorder joins the
  // pieces into one text.
  const Result r = parse(
      "<a>1<!-- c > d -->2<?pi x > y?>3<!DOCTYPE x [<!ELEMENT x ANY>]>4<![CDATA[x>y&amp;]]>5</a>");
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.events, (std::vector<std::string>{"S a", "T 1234x>y&amp;5", "E a"}));
  // The section is never closed, so the rest of the document belongs to it and the data runs out:
  // error 3.
  EXPECT_EQ(parse("<a><![CDATA[x>y</a>").error, 3u);
}

// A NUL byte cannot reach a handler inside a text: a literal one is refused as "&#0;" is.
TEST(SimpleXml, ANulByteIsRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; a plain C string would end at the NUL and the parser would
  // never see it.
  for (const std::string& doc :
       {"<a>x\0y</a>"s, "<a b=\"x\0y\"/>"s, "<a><![CDATA[x\0y]]></a>"s, "<a>&#0;</a>"s}) {
    SCOPED_TRACE(escape(doc.c_str()));
    const Result r = parse(doc);
    EXPECT_EQ(r.error, SIMPLE_XML_ILLEGAL_AMPERSAND);
    // Neither the "x" before the NUL nor the attribute is reported, only the start of the element.
    EXPECT_EQ(r.events, (std::vector<std::string>{"S a"}));
  }
}

TEST(SimpleXml, TheHandlerOfAnElementChoosesItsChildrensHandler) {
  // The list is global and would otherwise keep items from an earlier run.
  g_items.clear();
  const std::string doc =
      "<order><item>Cola</item><note><item>not an order item</item></note>"
      "<item>Fries</item></order>";
  const Result r = parse(doc, document_handler);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(g_items, (std::vector<std::string>{"Cola", "Fries"}));
}

// A parser is good for one parse, and even a call refused for its null handler uses it up.
// Initialising it again makes it ready for another.
TEST(SimpleXml, ParserStates) {
  const std::string doc = "<a/>";
  SimpleXmlParser p = simpleXmlCreateParser(doc.data(), 4);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(simpleXmlGetErrorDescription(p), "parsing has not yet started");
  EXPECT_EQ(simpleXmlParse(p, nullptr), 8u);
  EXPECT_STREQ(simpleXmlGetErrorDescription(p), "illegal xml handler specified");
  EXPECT_EQ(simpleXmlParse(p, simpleXmlNopHandler), 9u);  // not fresh any more
  EXPECT_STREQ(simpleXmlGetErrorDescription(p), "xml parser not initialized");
  ASSERT_EQ(simpleXmlInitializeParser(p, doc.data(), 4), 1);
  EXPECT_EQ(simpleXmlParse(p, simpleXmlNopHandler), 0u);
  EXPECT_EQ(simpleXmlParse(p, simpleXmlNopHandler), 9u);  // one parse per initialisation
  EXPECT_EQ(simpleXmlInitializeParser(p, nullptr, 4), 0);
  EXPECT_EQ(simpleXmlInitializeParser(p, doc.data(), -1), 0);
  simpleXmlDestroyParser(p);

  EXPECT_EQ(simpleXmlCreateParser(nullptr, 4), nullptr);
  EXPECT_EQ(simpleXmlCreateParser(doc.data(), -1), nullptr);
  EXPECT_EQ(simpleXmlParse(nullptr, simpleXmlNopHandler), 9u);
  EXPECT_EQ(simpleXmlGetLineNumber(nullptr), -1);
  simpleXmlDestroyParser(nullptr);
}

// Index 0 is the top of the stack and higher indexes go towards the oldest entry. Null cannot be
// pushed, so a null from a pop or a get means that there is no such entry.
TEST(SimpleXml, UserDataStack) {
  SimpleXmlParser p = simpleXmlCreateParser("<a/>", 4);
  ASSERT_NE(p, nullptr);
  int one = 1, two = 2, three = 3;
  EXPECT_EQ(simpleXmlPushUserData(p, nullptr), 0);
  EXPECT_EQ(simpleXmlPopUserData(p), nullptr);
  EXPECT_EQ(simpleXmlPushUserData(p, &one), 1);
  EXPECT_EQ(simpleXmlPushUserData(p, &two), 1);
  EXPECT_EQ(simpleXmlPushUserData(p, &three), 1);
  EXPECT_EQ(simpleXmlGetUserData(p), &three);
  EXPECT_EQ(simpleXmlGetUserDataAt(p, 0), &three);
  EXPECT_EQ(simpleXmlGetUserDataAt(p, 2), &one);
  EXPECT_EQ(simpleXmlGetUserDataAt(p, 3), nullptr);
  EXPECT_EQ(simpleXmlGetUserDataAt(p, -1), nullptr);
  EXPECT_EQ(simpleXmlPopUserData(p), &three);
  EXPECT_EQ(simpleXmlGetUserData(p), &two);
  // The entries left point at local variables, so the parser may release only its own bookkeeping,
  // not what the entries point to.
  simpleXmlDestroyParser(p);  // frees what is left on the stack
}

// A depth of 2 gives <e><e></e></e>.
std::string nested(int depth) {
  std::string doc;
  for (int i = 0; i < depth; ++i) doc += "<e>";
  for (int i = 0; i < depth; ++i) doc += "</e>";
  return doc;
}

// The limit itself is still accepted and one level more is refused. The handler that does nothing
// keeps the events of these deep documents from being collected.
TEST(SimpleXml, NestingIsBounded) {
  EXPECT_EQ(parse(nested(SIMPLE_XML_MAX_DEPTH), simpleXmlNopHandler).error, 0u);
  const Result deeper = parse(nested(SIMPLE_XML_MAX_DEPTH + 1), simpleXmlNopHandler);
  EXPECT_EQ(deeper.error, 14u);
  EXPECT_EQ(deeper.description, "elements nested too deeply");
  // A hostile document nested a million levels deep is refused without harm.
  std::string hostile;
  // No end tags are added: error 14 and not 3 shows that the bound stops the parse before the data
  // runs out.
  for (int i = 0; i < 1000000; ++i) hostile += "<e>";
  EXPECT_EQ(parse(hostile, simpleXmlNopHandler).error, 14u);
}

// The element name, the attribute name, the value and the text are all long, and each must come
// back complete.
TEST(SimpleXml, LongTokensGrowTheBuffer) {
  const std::string text(100000, 'x');
  const std::string name(3000, 'n');
  const Result r = parse("<" + name + " " + name + "='" + text + "'>" + text + "</" + name + ">");
  ASSERT_EQ(r.error, 0u);
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[1], "A " + name + "=" + text);
  EXPECT_EQ(r.events[2], "T " + text);
}

}  // namespace
