/*
 * Holds the binding names that dynamic elements look up in the associations dictionary built from
 * a declarations file. Each constant is an inline constexpr string_view, so every translation unit
 * shares one definition and no string object is built at startup. An attribute is found only when
 * the declarations file spells the key exactly as written here, with the same case. Several names
 * match an HTML attribute of the same name; the others are binding keys that only the elements
 * reading them give meaning to.
 */
#pragma once
// The binding names that dynamic elements recognise in their associations dictionaries. They
// are compared exactly (case-sensitive) with the keys the declarations file produced; the
// dictionary lookups take them as ASCII keys directly.

#include <string_view>

// Plain "action" is a different key from "html_action" below; each is matched on its own.
inline constexpr std::string_view PVHTMLActionAttribute = "action";
inline constexpr std::string_view PVHTMLBackgroundAttribute = "background";
inline constexpr std::string_view PVHTMLCheckedAttribute = "checked";
inline constexpr std::string_view PVHTMLColsAttribute = "cols";
inline constexpr std::string_view PVHTMLConditionAttribute = "condition";
inline constexpr std::string_view PVHTMLContentAttribute = "content";
inline constexpr std::string_view PVHTMLCountAttribute = "count";
inline constexpr std::string_view PVHTMLDisabledAttribute = "disabled";
// Mixed-case names such as "elementName" must keep their capitals in the declarations file.
inline constexpr std::string_view PVHTMLElementNameAttribute = "elementName";
inline constexpr std::string_view PVHTMLFileAttribute = "file";
inline constexpr std::string_view PVHTMLGroupAttribute = "group";
// The underscore is part of the key and must be written that way.
inline constexpr std::string_view PVHTMLHTMLActionAttribute = "html_action";
inline constexpr std::string_view PVHTMLHrefAttribute = "href";
inline constexpr std::string_view PVHTMLIdentifierAttribute = "identifier";
inline constexpr std::string_view PVHTMLImageMapFileAttribute = "imageMapFile";
inline constexpr std::string_view PVHTMLIndexAttribute = "index";
// Written all in lower case, unlike its camel-case neighbours, so "isEditable" in a declarations
// file does not match it.
inline constexpr std::string_view PVHTMLIsEditableAttribute = "iseditable";
inline constexpr std::string_view PVHTMLIsmapAttribute = "ismap";
inline constexpr std::string_view PVHTMLItemAttribute = "item";
inline constexpr std::string_view PVHTMLListAttribute = "list";
inline constexpr std::string_view PVHTMLMultipleAttribute = "multiple";
// A separate key from "multiple"; neither is a prefix match for the other.
inline constexpr std::string_view PVHTMLMultipleSubmitAttribute = "multipleSubmit";
inline constexpr std::string_view PVHTMLNameAttribute = "name";
inline constexpr std::string_view PVHTMLPageNameAttribute = "pageName";
inline constexpr std::string_view PVHTMLParametersAttribute = "parameters";
inline constexpr std::string_view PVHTMLPartialNameAttribute = "partialName";
inline constexpr std::string_view PVHTMLRowsAttribute = "rows";
inline constexpr std::string_view PVHTMLScriptAttribute = "script";
inline constexpr std::string_view PVHTMLSelectedAttribute = "selected";
inline constexpr std::string_view PVHTMLSelectedItemAttribute = "selectedItem";
// The singular and plural forms ("selectedItem" and "selectedItems", "selection" and "selections")
// are distinct keys.
inline constexpr std::string_view PVHTMLSelectedItemsAttribute = "selectedItems";
inline constexpr std::string_view PVHTMLSelectedValueAttribute = "selectedValue";
inline constexpr std::string_view PVHTMLSelectedValuesAttribute = "selectedValues";
inline constexpr std::string_view PVHTMLSelectionAttribute = "selection";
inline constexpr std::string_view PVHTMLSelectionsAttribute = "selections";
inline constexpr std::string_view PVHTMLSizeAttribute = "size";
inline constexpr std::string_view PVHTMLSrcAttribute = "src";
inline constexpr std::string_view PVHTMLStringAttribute = "string";
inline constexpr std::string_view PVHTMLTruncateAttribute = "truncate";
inline constexpr std::string_view PVHTMLTypeAttribute = "type";
inline constexpr std::string_view PVHTMLValueAttribute = "value";
// Single-letter keys, matched exactly like the rest.
inline constexpr std::string_view PVHTMLXAttribute = "x";
inline constexpr std::string_view PVHTMLYAttribute = "y";
