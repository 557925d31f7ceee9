/*
 * Stores a text in one malloc'd block holding the length, a width flag and the characters. Each
 * character takes one byte when all are below 0x100, else two. The object is move-only and owns
 * the block; chars, string and withWide rebuild UTF-16 when asked.
 */
#include "PVF/HTMLElement/PVHTMLText.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

_PVHTMLText::_PVHTMLText(std::u16string_view text) {
    bool wide = false;
    for (char16_t c : text)
        if (c >= 0x100) {
            wide = true;
            break;
        }
    if (text.size() > UINT32_MAX) throw std::length_error("template text longer than 4 GiB");
    size_t bytes = offsetof(Block, data) + text.size() * (wide ? 2 : 1);
    // An empty text still gets a block of at least sizeof(Block), so it is present with size 0.
    block_ = static_cast<Block*>(std::malloc(bytes < sizeof(Block) ? sizeof(Block) : bytes));
    if (!block_) throw std::bad_alloc();
    block_->length = static_cast<uint32_t>(text.size());
    block_->wide = wide;
    if (wide) {
        std::memcpy(block_->data, text.data(), text.size() * 2);
    } else {
        for (size_t i = 0; i < text.size(); ++i) block_->data[i] = static_cast<char>(text[i]);
    }
}

_PVHTMLText::_PVHTMLText(const KSString* text) {
    // A null string leaves no block, so operator bool is false and string() returns none.
    if (text) *this = _PVHTMLText(text->view());
}

_PVHTMLText& _PVHTMLText::operator=(_PVHTMLText&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

void _PVHTMLText::release() {
    std::free(block_);
    block_ = nullptr;
}

std::u16string _PVHTMLText::chars() const {
    if (!block_) return std::u16string();
    if (block_->wide) return std::u16string(wide());
    std::u16string out(block_->length, u'\0');
    // Reading through unsigned char turns bytes 0x80–0xFF into U+0080–U+00FF instead of
    // sign-extended values.
    for (size_t i = 0; i < block_->length; ++i) out[i] = static_cast<unsigned char>(block_->data[i]);
    return out;
}

KSRef<KSString> _PVHTMLText::string() const {
    if (!block_) return nullptr;
    return KSMake<KSString>(chars());
}
