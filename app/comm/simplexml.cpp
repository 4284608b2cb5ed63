// The event-driven XML reader (see simplexml.h): tokens, entities, line counting, the
// element walk with its handlers, errors and the handlers' user-data stack.
#include "app/comm/simplexml.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Token types of the last token read.
constexpr int TOKEN_TAG_START = 0;
constexpr int TOKEN_TAG_END = 1;
constexpr int TOKEN_TAG_CLOSE = 2;
constexpr int TOKEN_PROCESSING_INSTRUCTION = 3;
constexpr int TOKEN_DOCTYPE = 4;
constexpr int TOKEN_COMMENT = 5;
constexpr int TOKEN_ATTRIBUTE = 6;
constexpr int TOKEN_TEXT = 7;
constexpr int TOKEN_DECLARATION = 8;

constexpr std::size_t kValueStart = 512;

struct UserData {
  void* data;
  UserData* next;
};

}  // namespace

struct SimpleXmlParserState {
  unsigned nError;
  char* vbuf;  // the current token, NUL-ended
  std::size_t vbufSize;
  std::size_t vbufLen;
  int nTokenType;
  char* szAttribute;  // the name of the current attribute
  std::size_t attributeSize;
  const unsigned char* sInput;
  std::size_t nInputLength;
  std::size_t nInputIndex;
  long nLine;
  UserData* pUserData;
};

namespace {

using Parser = SimpleXmlParserState;

void reset(Parser* p, const char* data, long length) {
  p->nError = SIMPLE_XML_NOT_PARSED;
  p->vbufLen = 0;
  p->vbuf[0] = 0;
  p->nTokenType = -1;
  p->szAttribute[0] = 0;
  p->sInput = reinterpret_cast<const unsigned char*>(data);
  p->nInputLength = static_cast<std::size_t>(length);
  p->nInputIndex = 0;
  p->nLine = 1;
}

bool at_end(const Parser* p) {
  return p->nInputIndex >= p->nInputLength;
}

// The byte `k` places ahead, or -1 past the end.
int peek(const Parser* p, std::size_t k = 0) {
  return p->nInputIndex + k < p->nInputLength ? p->sInput[p->nInputIndex + k] : -1;
}

bool starts_with(const Parser* p, const char* s) {
  const std::size_t n = std::strlen(s);
  return p->nInputLength - p->nInputIndex >= n &&
         std::memcmp(p->sInput + p->nInputIndex, s, n) == 0;
}

// Consumes one byte into `c`; counts lines (a LF, or a CR not followed by a LF).
// Error 3 at the end of the input.
unsigned read_byte(Parser* p, int& c) {
  if (at_end(p)) return SIMPLE_XML_UNEXPECTED_END;
  c = p->sInput[p->nInputIndex++];
  if (c == '\n' || (c == '\r' && peek(p) != '\n')) ++p->nLine;
  return 0;
}

void skip_white(Parser* p) {
  int c;
  while (!at_end(p) && p->sInput[p->nInputIndex] <= 32) read_byte(p, c);
}

unsigned skip_bytes(Parser* p, std::size_t n) {
  int c;
  for (std::size_t i = 0; i < n; ++i)
    if (unsigned e = read_byte(p, c)) return e;
  return 0;
}

// Consumes up to and including `end`; error 3 when the input ends first.
unsigned skip_past(Parser* p, const char* end) {
  int c;
  while (!starts_with(p, end))
    if (unsigned e = read_byte(p, c)) return e;
  return skip_bytes(p, std::strlen(end));
}

// Consumes a document type declaration up to the ">" that balances its "<".
unsigned skip_doctype(Parser* p) {
  int depth = 0;
  int c;
  do {
    if (unsigned e = read_byte(p, c)) return e;
    if (c == '<') ++depth;
    if (c == '>') --depth;
  } while (depth > 0);
  return 0;
}

void clear_value(Parser* p) {
  p->vbufLen = 0;
  p->vbuf[0] = 0;
}

// Appends a byte to the value buffer, doubling it when full; error 2 without memory.
unsigned append(Parser* p, int c) {
  if (p->vbufLen + 1 >= p->vbufSize) {
    char* grown = static_cast<char*>(std::realloc(p->vbuf, p->vbufSize * 2));
    if (grown == nullptr) return SIMPLE_XML_OUT_OF_MEMORY;
    p->vbuf = grown;
    p->vbufSize *= 2;
  }
  p->vbuf[p->vbufLen++] = static_cast<char>(c);
  p->vbuf[p->vbufLen] = 0;
  return 0;
}

// Reads an entity after its "&" and appends its character: the five named entities,
// "&#" decimal and "&#x" hexadecimal references. A number above 255 is error 5; an
// unknown entity, a reference without digits or to character 0 (which a handler's text
// cannot carry) is error 4.
unsigned read_entity(Parser* p) {
  int c;
  if (unsigned e = read_byte(p, c)) return e;
  if (c == '#') {
    if (unsigned e = read_byte(p, c)) return e;
    const bool hex = c == 'x';
    if (hex) {
      if (unsigned e = read_byte(p, c)) return e;
    }
    unsigned value = 0;
    int digits = 0;
    while (c != ';') {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return SIMPLE_XML_ILLEGAL_AMPERSAND;
      value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
      if (value > 256) value = 256;  // anything above 255 is refused alike
      ++digits;
      if (unsigned e = read_byte(p, c)) return e;
    }
    if (digits == 0 || value == 0) return SIMPLE_XML_ILLEGAL_AMPERSAND;
    if (value > 255) return SIMPLE_XML_NO_UNICODE_SUPPORT;
    return append(p, static_cast<int>(value));
  }
  char name[5];
  int n = 0;
  while (c != ';') {
    if (n == 4) return SIMPLE_XML_ILLEGAL_AMPERSAND;
    name[n++] = static_cast<char>(c);
    if (unsigned e = read_byte(p, c)) return e;
  }
  name[n] = 0;
  static const struct {
    const char* name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"apos", '\''}, {"quot", '"'}, {"lt", '<'}, {"gt", '>'}};
  for (const auto& ent : kEntities)
    if (std::strcmp(name, ent.name) == 0) return append(p, ent.c);
  return SIMPLE_XML_ILLEGAL_AMPERSAND;
}

// Reads a name into the value buffer: bytes up to white space or one of `stops`.
unsigned read_name(Parser* p, const char* stops) {
  clear_value(p);
  int c;
  while (true) {
    const int next = peek(p);
    if (next < 0) return SIMPLE_XML_UNEXPECTED_END;
    if (next <= 32 || std::strchr(stops, next) != nullptr) return 0;
    read_byte(p, c);
    if (unsigned e = append(p, c)) return e;
  }
}

// Appends a byte of a text or attribute value: a NUL would cut the text short for the
// handler, so it is refused as the reference "&#0;" is (error 4).
unsigned append_text(Parser* p, int c) {
  return c == 0 ? SIMPLE_XML_ILLEGAL_AMPERSAND : append(p, c);
}

// Reads text up to the next "<" (not consumed) into the value buffer, entities resolved.
unsigned read_text(Parser* p) {
  clear_value(p);
  p->nTokenType = TOKEN_TEXT;
  int c;
  while (peek(p) != '<') {
    if (unsigned e = read_byte(p, c)) return e;
    const unsigned e = c == '&' ? read_entity(p) : append_text(p, c);
    if (e) return e;
  }
  return 0;
}

// Reads a character-data section after its "<![CDATA[" into the value buffer: its bytes up
// to "]]>" as they stand (no entities); error 3 when the input ends first.
unsigned read_cdata(Parser* p) {
  clear_value(p);
  p->nTokenType = TOKEN_TEXT;
  int c;
  while (!starts_with(p, "]]>")) {
    if (unsigned e = read_byte(p, c)) return e;
    if (unsigned e = append_text(p, c)) return e;
  }
  return skip_bytes(p, 3);
}

// Reads a quoted attribute value into the value buffer, entities resolved.
unsigned read_quoted(Parser* p) {
  int quote;
  if (unsigned e = read_byte(p, quote)) return e;
  if (quote != '"' && quote != '\'') return SIMPLE_XML_QUOTE_EXPECTED;
  clear_value(p);
  int c;
  while (true) {
    if (unsigned e = read_byte(p, c)) return e;
    if (c == quote) return 0;
    const unsigned e = c == '&' ? read_entity(p) : append_text(p, c);
    if (e) return e;
  }
}

// Copies the value buffer into the attribute-name buffer (grown when too short).
unsigned keep_attribute_name(Parser* p) {
  if (p->attributeSize < p->vbufLen + 1) {
    char* grown = static_cast<char*>(std::realloc(p->szAttribute, p->vbufLen + 1));
    if (grown == nullptr) return SIMPLE_XML_OUT_OF_MEMORY;
    p->szAttribute = grown;
    p->attributeSize = p->vbufLen + 1;
  }
  std::memcpy(p->szAttribute, p->vbuf, p->vbufLen + 1);
  return 0;
}

// Skips a processing instruction, comment or declaration at "<"; returns its token type
// in `type`, or -1 (nothing consumed) when the markup is not one of these.
unsigned skip_markup(Parser* p, int& type) {
  type = -1;
  if (starts_with(p, "<?")) {
    type = TOKEN_PROCESSING_INSTRUCTION;
    if (unsigned e = skip_bytes(p, 2)) return e;
    return skip_past(p, "?>");
  }
  if (starts_with(p, "<!--")) {
    type = TOKEN_COMMENT;
    if (unsigned e = skip_bytes(p, 4)) return e;
    return skip_past(p, "-->");
  }
  if (starts_with(p, "<![CDATA[")) {
    // Outside an element a character-data section is skipped whole: it may hold ">".
    type = TOKEN_DECLARATION;
    return skip_past(p, "]]>");
  }
  if (starts_with(p, "<!DOCTYPE")) {
    type = TOKEN_DOCTYPE;
    return skip_doctype(p);
  }
  if (starts_with(p, "<!")) {
    type = TOKEN_DECLARATION;
    return skip_past(p, ">");
  }
  return 0;
}

// Parses one element whose "<" has been consumed; `parent` receives its start. After
// each event the parse stops when a handler has set the error code (an abort).
unsigned parse_element(Parser* p, SimpleXmlTagHandler parent, int depth) {
  if (depth > SIMPLE_XML_MAX_DEPTH) return SIMPLE_XML_TOO_DEEP;
  if (unsigned e = read_name(p, "/>")) return e;
  if (p->vbufLen == 0) return SIMPLE_XML_NO_DOCUMENT_TAG;  // a "<" without a name
  p->nTokenType = TOKEN_TAG_START;
  // The name outlives the value buffer's next use; it is freed on every way out.
  struct Name {
    char* s;
    ~Name() { std::free(s); }
  } name{static_cast<char*>(std::malloc(p->vbufLen + 1))};
  if (name.s == nullptr) return SIMPLE_XML_OUT_OF_MEMORY;
  std::memcpy(name.s, p->vbuf, p->vbufLen + 1);

  SimpleXmlTagHandler handler = parent(p, SIMPLE_XML_EVENT_ADD_SUBTAG, name.s, nullptr, nullptr).fn;
  if (p->nError) return p->nError;
  if (handler == nullptr) handler = simpleXmlNopHandler;

  // Attributes up to ">" or "/>".
  int c;
  bool empty = false;
  while (true) {
    skip_white(p);
    const int next = peek(p);
    if (next < 0) return SIMPLE_XML_UNEXPECTED_END;
    if (next == '/') {
      read_byte(p, c);
      if (unsigned e = read_byte(p, c)) return e;
      if (c != '>') return SIMPLE_XML_GREATER_THAN_EXPECTED;
      p->nTokenType = TOKEN_TAG_CLOSE;
      empty = true;
      break;
    }
    if (next == '>') {
      read_byte(p, c);
      p->nTokenType = TOKEN_TAG_END;
      break;
    }
    if (next == '=' || next == '<' || next == '"' || next == '\'')
      return SIMPLE_XML_ATTRIBUTE_EXPECTED;
    if (unsigned e = read_name(p, "=/>")) return e;
    if (unsigned e = keep_attribute_name(p)) return e;
    skip_white(p);
    if (at_end(p)) return SIMPLE_XML_UNEXPECTED_END;
    if (peek(p) != '=') return SIMPLE_XML_EQUAL_SIGN_EXPECTED;
    read_byte(p, c);
    skip_white(p);
    if (unsigned e = read_quoted(p)) return e;
    p->nTokenType = TOKEN_ATTRIBUTE;
    handler(p, SIMPLE_XML_EVENT_ATTRIBUTE, name.s, p->szAttribute, p->vbuf);
    if (p->nError) return p->nError;
  }
  handler(p, SIMPLE_XML_EVENT_FINISH_ATTRIBUTES, name.s, nullptr, nullptr);
  if (p->nError) return p->nError;

  // Content up to the end tag.
  while (!empty) {
    if (at_end(p)) return SIMPLE_XML_UNEXPECTED_END;
    if (peek(p) != '<') {
      if (unsigned e = read_text(p)) return e;
      handler(p, SIMPLE_XML_EVENT_CONTENT, name.s, nullptr, p->vbuf);
      if (p->nError) return p->nError;
      continue;
    }
    if (starts_with(p, "<![CDATA[")) {
      skip_bytes(p, 9);
      if (unsigned e = read_cdata(p)) return e;
      if (p->vbufLen != 0) handler(p, SIMPLE_XML_EVENT_CONTENT, name.s, nullptr, p->vbuf);
      if (p->nError) return p->nError;
      continue;
    }
    if (starts_with(p, "</")) {
      skip_bytes(p, 2);
      if (unsigned e = read_name(p, ">")) return e;
      if (std::strcmp(p->vbuf, name.s) != 0) return SIMPLE_XML_MISMATCHED_END_TAG;
      if (unsigned e = skip_past(p, ">")) return e;
      p->nTokenType = TOKEN_TAG_CLOSE;
      break;
    }
    int type;
    if (unsigned e = skip_markup(p, type)) return e;
    if (type >= 0) {
      p->nTokenType = type;
      continue;
    }
    read_byte(p, c);
    if (unsigned e = parse_element(p, handler, depth + 1)) return e;
  }
  handler(p, SIMPLE_XML_EVENT_END_TAG, name.s, nullptr, nullptr);
  return p->nError;
}

unsigned parse_document(Parser* p, SimpleXmlTagHandler handler) {
  while (true) {
    skip_white(p);
    if (at_end(p) || peek(p) != '<') return SIMPLE_XML_NO_DOCUMENT_TAG;
    int type;
    if (unsigned e = skip_markup(p, type)) return e;
    if (type == TOKEN_DECLARATION) return SIMPLE_XML_NO_DOCUMENT_TAG;
    if (type >= 0) {
      p->nTokenType = type;
      continue;
    }
    if (starts_with(p, "</")) return SIMPLE_XML_NO_DOCUMENT_TAG;
    int c;
    read_byte(p, c);
    return parse_element(p, handler, 1);
  }
}

}  // namespace

// A parser for `length` bytes at `data` (the caller keeps them for the parser's life).
// Null when data is null, length negative or memory short. Free with
// simpleXmlDestroyParser.
SimpleXmlParser simpleXmlCreateParser(const char* data, long length) {
  if (data == nullptr || length < 0) return nullptr;
  auto* p = new (std::nothrow) SimpleXmlParserState{};
  if (p == nullptr) return nullptr;
  p->vbuf = static_cast<char*>(std::malloc(kValueStart));
  p->szAttribute = static_cast<char*>(std::malloc(kValueStart));
  if (p->vbuf == nullptr || p->szAttribute == nullptr) {
    simpleXmlDestroyParser(p);
    return nullptr;
  }
  p->vbufSize = kValueStart;
  p->attributeSize = kValueStart;
  reset(p, data, length);
  return p;
}

// Prepares the parser for another document (the user-data stack is kept). 1 done, 0 for
// a missing parser or data or a negative length.
int simpleXmlInitializeParser(SimpleXmlParser parser, const char* data, long length) {
  if (parser == nullptr || data == nullptr || length < 0) return 0;
  reset(parser, data, length);
  return 1;
}

// Frees the parser, its buffers and its user-data stack; null is ignored.
void simpleXmlDestroyParser(SimpleXmlParser parser) {
  if (parser == nullptr) return;
  while (parser->pUserData != nullptr) simpleXmlPopUserData(parser);
  std::free(parser->vbuf);
  std::free(parser->szAttribute);
  delete parser;
}

// Parses the document with `handler` receiving the start of the document element.
// Returns 0, or the error code (also kept in the parser): 8 without a handler, 9 for a
// missing parser or one already used since its creation or initialisation, or the
// code of the fault or abort found while parsing. The parse ends when the document
// element has ended; what follows it is not read.
unsigned simpleXmlParse(SimpleXmlParser parser, SimpleXmlTagHandler handler) {
  if (parser == nullptr) return SIMPLE_XML_NOT_INITIALIZED;
  if (handler == nullptr) return parser->nError = SIMPLE_XML_ILLEGAL_HANDLER;
  if (parser->nError != SIMPLE_XML_NOT_PARSED) return parser->nError = SIMPLE_XML_NOT_INITIALIZED;
  parser->nError = SIMPLE_XML_NO_ERROR;
  const unsigned e = parse_document(parser, handler);
  if (parser->nError == SIMPLE_XML_NO_ERROR) parser->nError = e;
  return parser->nError;
}

// Stops a running parse from inside a handler with `code` (1000 or above; lower codes
// are ignored). The parse returns the code.
void simpleXmlParseAbort(SimpleXmlParser parser, unsigned code) {
  if (parser == nullptr || code < SIMPLE_XML_USER_ABORT) return;
  parser->nError = code;
}

// The text of the parser's error code ("" for none).
const char* simpleXmlGetErrorDescription(SimpleXmlParser parser) {
  static const char* const kTexts[] = {"",
                                       "parsing has not yet started",
                                       "out of memory",
                                       "unexpected end of xml data",
                                       "illegal use of ampersand (&)",
                                       "unicode characters are not supported",
                                       "greater than sign (>) expected",
                                       "quote (either ' or \") expected",
                                       "illegal xml handler specified",
                                       "xml parser not initialized",
                                       "no document tag found",
                                       "mismatched end tag",
                                       "attribute expected",
                                       "equal sign (=) expected",
                                       "elements nested too deeply"};
  const unsigned code = parser == nullptr ? SIMPLE_XML_NOT_INITIALIZED : parser->nError;
  if (code < sizeof kTexts / sizeof kTexts[0]) return kTexts[code];
  return code > SIMPLE_XML_USER_ABORT ? "parsing aborted" : "unknown error";
}

// The current line of the input, counted from 1 (-1 without a parser).
long simpleXmlGetLineNumber(SimpleXmlParser parser) {
  return parser == nullptr ? -1 : parser->nLine;
}

// Pushes a value for the handlers' use; 0 for a null value or parser or without memory.
int simpleXmlPushUserData(SimpleXmlParser parser, void* data) {
  if (parser == nullptr || data == nullptr) return 0;
  auto* entry = new (std::nothrow) UserData{data, parser->pUserData};
  if (entry == nullptr) return 0;
  parser->pUserData = entry;
  return 1;
}

// Removes and returns the top value; null when the stack is empty.
void* simpleXmlPopUserData(SimpleXmlParser parser) {
  if (parser == nullptr || parser->pUserData == nullptr) return nullptr;
  UserData* top = parser->pUserData;
  void* data = top->data;
  parser->pUserData = top->next;
  delete top;
  return data;
}

// The top value; null when the stack is empty.
void* simpleXmlGetUserData(SimpleXmlParser parser) {
  return simpleXmlGetUserDataAt(parser, 0);
}

// The value `level` places below the top (0 = top); null when there is none.
void* simpleXmlGetUserDataAt(SimpleXmlParser parser, int level) {
  if (parser == nullptr || level < 0) return nullptr;
  UserData* entry = parser->pUserData;
  for (; entry != nullptr && level > 0; --level) entry = entry->next;
  return entry == nullptr ? nullptr : entry->data;
}

// The handler that ignores every event (and the children of its element).
SimpleXmlHandler simpleXmlNopHandler(SimpleXmlParser, int, const char*, const char*, const char*) {
  return {};
}
