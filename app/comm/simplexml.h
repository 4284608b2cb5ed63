// A small event-driven XML reader for the protocols that exchange XML documents.
//
// The parser walks one document held in memory and reports each element, attribute and
// text to handler functions; the handler that receives the start of an element chooses
// the handler of that element's own events and of its children. No tree is kept.
// Texts and attribute values reach the handlers with the five predefined entities and
// character references up to 255 resolved; the text of a character-data section
// ("<![CDATA[...]]>") reaches them as its own text event, as it stands. Bytes are passed on
// as they stand (no character-set conversion, no line-end normalisation); a NUL byte, which
// would cut a handler's text short, is refused like the reference "&#0;" (error 4).
#pragma once

#include <cstddef>

struct SimpleXmlParserState;
using SimpleXmlParser = SimpleXmlParserState*;

// Events of a handler.
inline constexpr int SIMPLE_XML_EVENT_END_TAG = 0;            // name
inline constexpr int SIMPLE_XML_EVENT_ATTRIBUTE = 1;          // name, attribute, value
inline constexpr int SIMPLE_XML_EVENT_FINISH_ATTRIBUTES = 2;  // name
inline constexpr int SIMPLE_XML_EVENT_CONTENT = 3;            // name, text (value)
inline constexpr int SIMPLE_XML_EVENT_ADD_SUBTAG = 4;         // name of the new element

// Error codes (simpleXmlParse's result and simpleXmlGetErrorDescription).
inline constexpr unsigned SIMPLE_XML_NO_ERROR = 0;
inline constexpr unsigned SIMPLE_XML_NOT_PARSED = 1;
inline constexpr unsigned SIMPLE_XML_OUT_OF_MEMORY = 2;
inline constexpr unsigned SIMPLE_XML_UNEXPECTED_END = 3;
inline constexpr unsigned SIMPLE_XML_ILLEGAL_AMPERSAND = 4;
inline constexpr unsigned SIMPLE_XML_NO_UNICODE_SUPPORT = 5;
inline constexpr unsigned SIMPLE_XML_GREATER_THAN_EXPECTED = 6;
inline constexpr unsigned SIMPLE_XML_QUOTE_EXPECTED = 7;
inline constexpr unsigned SIMPLE_XML_ILLEGAL_HANDLER = 8;
inline constexpr unsigned SIMPLE_XML_NOT_INITIALIZED = 9;
inline constexpr unsigned SIMPLE_XML_NO_DOCUMENT_TAG = 10;
inline constexpr unsigned SIMPLE_XML_MISMATCHED_END_TAG = 11;
inline constexpr unsigned SIMPLE_XML_ATTRIBUTE_EXPECTED = 12;
inline constexpr unsigned SIMPLE_XML_EQUAL_SIGN_EXPECTED = 13;
inline constexpr unsigned SIMPLE_XML_TOO_DEEP = 14;
inline constexpr unsigned SIMPLE_XML_USER_ABORT = 1000;  // abort codes are 1000 and above

// Elements nested deeper than this (the document element is level 1) are refused with
// error 14, so that a hostile document cannot exhaust the stack.
inline constexpr int SIMPLE_XML_MAX_DEPTH = 256;

// What a handler returns: the handler for the events of the element that starts (event
// 4) and of its children; { } (no function) means "ignore them". For the other events
// the result is not used.
struct SimpleXmlHandler;
using SimpleXmlTagHandler = SimpleXmlHandler (*)(SimpleXmlParser parser, int event,
                                                 const char* name, const char* attribute,
                                                 const char* value);
struct SimpleXmlHandler {
  SimpleXmlTagHandler fn;
};

SimpleXmlParser simpleXmlCreateParser(const char* data, long length);
int simpleXmlInitializeParser(SimpleXmlParser parser, const char* data, long length);
void simpleXmlDestroyParser(SimpleXmlParser parser);
unsigned simpleXmlParse(SimpleXmlParser parser, SimpleXmlTagHandler handler);
void simpleXmlParseAbort(SimpleXmlParser parser, unsigned code);
const char* simpleXmlGetErrorDescription(SimpleXmlParser parser);
long simpleXmlGetLineNumber(SimpleXmlParser parser);
int simpleXmlPushUserData(SimpleXmlParser parser, void* data);
void* simpleXmlPopUserData(SimpleXmlParser parser);
void* simpleXmlGetUserData(SimpleXmlParser parser);
void* simpleXmlGetUserDataAt(SimpleXmlParser parser, int level);
SimpleXmlHandler simpleXmlNopHandler(SimpleXmlParser parser, int event, const char* name,
                                     const char* attribute, const char* value);
