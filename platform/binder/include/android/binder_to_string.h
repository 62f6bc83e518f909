/*
 * android::internal::ToString: readable text for any value a generated parcelable can hold,
 * for the toString() that generated code gives each parcelable and union.
 *
 *   bool                        "true" / "false"
 *   numbers                     decimal (bytes too)
 *   char16_t                    the character, in UTF-8
 *   std::string                 the string itself
 *   ndk::ScopedFileDescriptor   "fd:<number>" ("fd:-1" when empty)
 *   ndk::SpAIBinder             "binder:<address>" ("binder:(null)" when empty)
 *   a type with toString()      what it says (parcelables, unions)
 *   a type with toString(value) found by argument-dependent lookup: that (generated enums)
 *   std::optional, unique_ptr, shared_ptr   the value pointed to, or "(null)"
 *   containers (vector, array)  "[a, b, c]"
 *   anything else               "{no toString() implemented}"
 */
#pragma once

#include <android/binder_auto_utils.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace android {
namespace internal {

template <typename T>
std::string ToString(const T& t);

namespace details {

template <typename T, typename = void>
struct HasToStringMethod : std::false_type {};
template <typename T>
struct HasToStringMethod<T, std::void_t<decltype(std::declval<const T&>().toString())>>
    : std::true_type {};

template <typename T, typename = void>
struct HasToStringFunction : std::false_type {};
template <typename T>
struct HasToStringFunction<T, std::void_t<decltype(toString(std::declval<const T&>()))>>
    : std::true_type {};

template <typename T>
struct IsPointerLike : std::false_type {};
template <typename T>
struct IsPointerLike<std::optional<T>> : std::true_type {};
template <typename T, typename D>
struct IsPointerLike<std::unique_ptr<T, D>> : std::true_type {};
template <typename T>
struct IsPointerLike<std::shared_ptr<T>> : std::true_type {};

template <typename T, typename = void>
struct IsIterable : std::false_type {};
template <typename T>
struct IsIterable<T, std::void_t<decltype(std::declval<const T&>().begin()),
                                 decltype(std::declval<const T&>().end())>> : std::true_type {};

inline std::string utf8Of(char16_t c) {
    // A lone surrogate has no character of its own: U+FFFD stands in for it.
    uint32_t code = (c >= 0xd800 && c <= 0xdfff) ? 0xfffd : c;
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    return out;
}

}  // namespace details

template <typename T>
std::string ToString(const T& t) {
    if constexpr (std::is_same_v<T, bool>) {
        return t ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return details::utf8Of(t);
    } else if constexpr (std::is_arithmetic_v<T>) {
        // Through an integer of at least int's size, so bytes print as numbers.
        std::ostringstream out;
        if constexpr (std::is_integral_v<T>) {
            out << +t;
        } else {
            out << t;
        }
        return out.str();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return t;
    } else if constexpr (std::is_same_v<T, ::ndk::ScopedFileDescriptor>) {
        return "fd:" + std::to_string(t.get());
    } else if constexpr (std::is_same_v<T, ::ndk::SpAIBinder>) {
        if (t.get() == nullptr) return "binder:(null)";
        std::ostringstream out;
        out << "binder:" << static_cast<const void*>(t.get());
        return out.str();
    } else if constexpr (details::HasToStringMethod<T>::value) {
        return t.toString();
    } else if constexpr (details::HasToStringFunction<T>::value) {
        return toString(t);
    } else if constexpr (details::IsPointerLike<T>::value) {
        if (!t) return "(null)";
        return ToString(*t);
    } else if constexpr (details::IsIterable<T>::value) {
        std::string out = "[";
        bool first = true;
        for (const auto& element : t) {
            if (!first) out += ", ";
            first = false;
            // Containers of bool hand out proxies: read each element as its value type.
            out += ToString(static_cast<const typename T::value_type&>(element));
        }
        return out + "]";
    } else {
        return "{no toString() implemented}";
    }
}

}  // namespace internal
}  // namespace android
