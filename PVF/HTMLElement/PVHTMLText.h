#pragma once
// Text kept by the elements of a parsed template: runs, attribute text, comments.
//
// Templates are held for the life of the process when caching is on, so their text is stored
// compactly: one heap block per text (length, width and the characters), one byte per character
// when every character is below 256 (always so for templates read as ISO 8859-1), two bytes
// otherwise. A page written into an ISO 8859-1 response copies one-byte text as it is.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KSString.h"

class _PVHTMLText {
public:
    _PVHTMLText() = default;
    explicit _PVHTMLText(std::u16string_view text);
    // None for a null string.
    explicit _PVHTMLText(const KSString* text);
    ~_PVHTMLText() { release(); }
    _PVHTMLText(_PVHTMLText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    _PVHTMLText& operator=(_PVHTMLText&& other) noexcept;
    _PVHTMLText(const _PVHTMLText&) = delete;
    _PVHTMLText& operator=(const _PVHTMLText&) = delete;

    // Whether there is a text at all (an empty one counts).
    explicit operator bool() const { return block_ != nullptr; }
    size_t size() const { return block_ ? block_->length : 0; }
    // One byte per character, else two.
    bool isNarrow() const { return !block_ || !block_->wide; }
    std::string_view narrow() const {
        return block_ ? std::string_view(block_->data, block_->length) : std::string_view();
    }
    std::u16string_view wide() const {
        return block_ ? std::u16string_view(reinterpret_cast<const char16_t*>(block_->data), block_->length)
                      : std::u16string_view();
    }
    std::u16string chars() const;
    // Calls `use` with the text as UTF-16 characters: a two-byte text as it is, a one-byte text
    // widened for the call.
    template <class Use>
    void withWide(Use&& use) const {
        if (!isNarrow()) {
            use(wide());
            return;
        }
        std::u16string widened = chars();
        use(std::u16string_view(widened));
    }
    // The text as a string; none when there is no text.
    KSRef<KSString> string() const;

private:
    struct Block {
        uint32_t length;
        bool wide;
        alignas(char16_t) char data[1];
    };
    void release();
    Block* block_ = nullptr;
};
