#pragma once
// The declarations-file parser: a sequence of declarations
//     Greeting: PVString { value = message; };
//     Rule: PVGenericElement {};
// each a name, ":", a type and a dictionary of attribute = expression pairs, followed by ";".
// Expressions:
//     word that is a number (12, 1.5)   constant association holding the integer part
//     YES / NO                          constant 1 / constant holding no value
//     any other word (person.name)      key-path association
//     "text" or @"text"                 constant association holding the string
//     { pairs }  ( a, b )  <0fa8>       plain dictionary, array, data
//     nothing that fits (x = ;)         constant association holding no value
//
// Errors raise KSParseErrorException whose whole message is the rendered error stack: the
// context messages pushed on the way out, newest first, then "Line #: %d" and
// "Next token: '%@'".

#include "PVF/Parsing/PVParser.h"

class PVPropertyListParser : public PVParser {
    KS_DECLARE_CLASS(PVPropertyListParser, PVParser)
public:
    PVPropertyListParser() = default;
    // "initWithString:" — a parser over the text with the declarations grammar.
    explicit PVPropertyListParser(const KSString* text);
    void initWithString(const KSString* text);

    // "+declarationsWithString:" — name -> PVDeclaration; none for no text.
    static KSRef<KSDictionary> declarationsWithString(const KSString* text);
    // "+declarationsWithContentsOfFile:" — none when the file cannot be read; any failure
    // raises KSParseErrorException "Exception parsing declaration file '%@'".
    static KSRef<KSDictionary> declarationsWithContentsOfFile(const KSString* path);
    // "-declarationsWithString:" — prepares the parser over the text and parses all of it
    // (unit Declarations, then end of input).
    KSRef<KSDictionary> declarationsFromString(const KSString* text);

    // The parsing operations the grammar names.
    KSRef<KSDictionary> parseDeclarations();
    KSRef<KSObject> parseDeclaration();
    KSRef<KSDictionary> parseKeyValuePair();
    KSRef<KSDictionary> parseDictionary();
    KSRef<KSArray> parseArray();
    KSRef<KSObject> parseKey();
    KSRef<KSObject> parseBoolean();
    KSRef<KSObject> parseNumber();
    // The framework's quoted string wrapped in a constant association, also when no quoted
    // string follows (then holding no value): an expression never fails by itself.
    KSRef<KSObject> parseQuotedStringAssociation();
    KSRef<KSObject> parseKSString();

    static const KSDictionary* declarationsGrammar();
    static void registerClass(KSClassBuilder<PVPropertyListParser>& c);

protected:
    // "{", "(" nesting bound: deeper input is a syntax error rather than a deep C++ stack.
    static constexpr unsigned kMaxNesting = 200;
    unsigned nesting_ = 0;
};
