/*
 * Turns a C++ member or free function pointer into a message handler at compile time. FnTraits and
 * Split take the signature apart. MessageParams removes the receiver or class-self argument and
 * any trailing object span, leaving the parameters a message carries; typesFor checks them and
 * builds the type string. Invoker pairs those parameters with their index sequence from SeqOf to
 * unpack each argument through KSValueCodec, calls the function in one of four receiver forms, and
 * packs the result. IvarAccess does the same packing and unpacking for a data-member pointer.
 */
#pragma once
// Template plumbing of the object model, used by KSClassBuilder in KSClass.h: function traits
// and type lists, the invokers that unpack a message's arguments into a C++ call and pack its
// result, and typed instance-variable access. Nothing outside KSClass.h includes this file; it
// relies on the method and ivar types KSClass.h declares before including it.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/KSObject.h"
#include "foundation/KSValue.h"

namespace ks_detail {

// Empty tag type that only carries a parameter pack, so packs can be passed around and split.
template <class... A>
struct TypeList {};

// Only member-function and function pointers are specialized below, so any other callable type
// fails to compile here.
template <class F>
struct FnTraits;

// The four expansions cover every const and noexcept combination of a member function; volatile or
// ref-qualified members match none of them.
#define KS_MEMBER_FN_TRAITS(CV, NOEXCEPT, IS_CONST)                        \
    template <class C, class R, class... A>                               \
    struct FnTraits<R (C::*)(A...) CV NOEXCEPT> {                         \
        static constexpr bool isMember = true;                            \
        static constexpr bool isConst = IS_CONST;                         \
        using Class = C;                                                  \
        using Result = R;                                                 \
        using Args = TypeList<A...>;                                      \
    };
KS_MEMBER_FN_TRAITS(, , false)
KS_MEMBER_FN_TRAITS(const, , true)
KS_MEMBER_FN_TRAITS(, noexcept, false)
KS_MEMBER_FN_TRAITS(const, noexcept, true)
#undef KS_MEMBER_FN_TRAITS

template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    // Free functions get no isConst member, so code asking for it must first check isMember.
    static constexpr bool isMember = false;
    using Result = R;
    using Args = TypeList<A...>;
};
// A noexcept function pointer reuses the traits of the plain form.
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

// For an empty list, First and Last are void and both list members are empty.
template <class L>
struct Split;  // first, rest, last
template <>
struct Split<TypeList<>> {
    static constexpr size_t size = 0;
    using First = void;
    using Rest = TypeList<>;
    using Last = void;
    using AllButLast = TypeList<>;
};
template <class H, class... A>
struct Split<TypeList<H, A...>> {
    // Last is the element at index sizeof...(A) of the whole pack: for TypeList<int, double, char>
    // size is 3, Last is char, Rest is TypeList<double, char> and AllButLast is TypeList<int,
    // double>.
    static constexpr size_t size = 1 + sizeof...(A);
    using First = H;
    using Rest = TypeList<A...>;
    using Last = std::tuple_element_t<sizeof...(A), std::tuple<H, A...>>;
    template <class Seq>
    struct Front;
    // Builds AllButLast by taking the first sizeof...(A) elements, one fewer than the full pack.
    template <size_t... I>
    struct Front<std::index_sequence<I...>> {
        using type = TypeList<std::tuple_element_t<I, std::tuple<H, A...>>...>;
    };
    using AllButLast = typename Front<std::make_index_sequence<sizeof...(A)>>::type;
};

// cv and reference qualifiers are stripped, so a parameter taking the span by const reference also
// counts as the variadic tail.
template <class T>
inline constexpr bool isVariadicTail = std::is_same_v<std::remove_cvref_t<T>, std::span<KSObject* const>>;

// Compile-time only: rejects parameters with no type code, void parameters, and non-const lvalue
// references, since each argument is a temporary unpacked from a KSValue.
template <class P>
constexpr void checkParameter() {
    static_assert(ksTypeCode<P>() != 0, "parameter type has no object-model type code");
    static_assert(ksTypeCode<P>() != 'v', "parameter cannot be void");
    static_assert(!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                  "parameters passed by non-const reference cannot be filled from a value");
}

// Result code first, then the fixed "@:", then one code per parameter in order; a result code r
// with parameters p1, p2 gives "r@:p1p2".
template <class R, class... P>
std::string typesFor(TypeList<P...>) {
    static_assert(ksTypeCode<R>() != 0, "result type has no object-model type code");
    (checkParameter<P>(), ...);
    std::string t;
    t += ksTypeCode<R>();
    t += "@:";
    (t.push_back(ksTypeCode<P>()), ...);
    return t;
}

// Boxes the extra arguments of a variable-argument call as objects.
struct ExtraObjects {
    // The span returned below points into objects, so it stays valid only while this ExtraObjects
    // lives; Invoker::call keeps it on its stack across the dispatch.
    KSValue boxed[KSMaxMessageArguments];
    KSObject* objects[KSMaxMessageArguments];
    size_t n = 0;
    ExtraObjects(const KSValue* args, size_t count);
    std::span<KSObject* const> span() const { return {objects, n}; }
};

// Object values held as KSRef or as a pointer to a KSObject subclass: what a method result or
// an instance variable of that type holds is the object itself, with no conversion (unlike
// text, which becomes a string object).
template <class V>
constexpr bool isPlainObjectType() {
    using D = std::remove_cvref_t<V>;
    // Only types whose code is '@' can qualify; text and other codes that need conversion are
    // rejected.
    if constexpr (ksTypeCode<V>() != '@') {
        return false;
    } else if constexpr (IsRef<D>::value) {
        using U = typename IsRef<D>::Pointee;
        // A KSRef to a const pointee, or to a type not derived from KSObject, is excluded.
        return !std::is_const_v<U> && std::is_base_of_v<KSObject, std::remove_volatile_t<U>>;
    } else if constexpr (std::is_pointer_v<D>) {
        return std::is_base_of_v<KSObject, std::remove_cv_t<std::remove_pointer_t<D>>>;
    } else {
        return false;
    }
}
// A raw pointer is retained into a new reference, with constness cast away; a KSRef is converted
// or moved straight into the result.
template <class V, class A>
KSRef<KSObject> plainObject(A&& v) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<V>>)
        return KSRef<KSObject>::retain(const_cast<KSObject*>(static_cast<const KSObject*>(v)));
    else
        return KSRef<KSObject>(std::forward<A>(v));
}

// Member calls a member function on the receiver; FreeSelf passes the receiver as the first
// argument; Static ignores it; StaticClassSelf wraps it as a KSClass in KSClassSelf.
enum class Receiver { Member, FreeSelf, Static, StaticClassSelf };

template <class T, class F, Receiver Kind, bool Variadic, class Params, class Seq>
struct Invoker;

template <class T, class F, Receiver Kind, bool Variadic, class... P, size_t... I>
struct Invoker<T, F, Kind, Variadic, TypeList<P...>, std::index_sequence<I...>> {
    using R = typename FnTraits<F>::Result;

    // For a variadic method, arguments past the fixed ones are boxed as objects: with two fixed
    // parameters and count 5, args+2 through args+4 become the span.
    static decltype(auto) call(const KSMethod& m, KSObject* receiver, const KSValue* args, size_t count) {
        F f = m.target<F>();
        if constexpr (Variadic) {
            ExtraObjects extra(args + sizeof...(P), count - sizeof...(P));
            return dispatch(f, receiver, args, extra.span());
        } else {
            (void)count;
            return dispatch(f, receiver, args);
        }
    }

    template <class... Extra>
    static decltype(auto) dispatch(F f, KSObject* receiver, const KSValue* args, Extra&&... extra) {
        (void)args;
        // Each args[I] is unpacked with the codec for its own P, and the variadic span, if any,
        // goes last.
        if constexpr (Kind == Receiver::Member) {
            using C = typename FnTraits<F>::Class;
            // The receiver is first cast down to T and then converted to C, the class that
            // declares the method, which may be a base of T.
            C* self = static_cast<T*>(receiver);
            return (self->*f)(KSValueCodec<P>::unpack(args[I])..., std::forward<Extra>(extra)...);
        } else if constexpr (Kind == Receiver::FreeSelf) {
            using S = typename Split<typename FnTraits<F>::Args>::First;
            // The receiver is cast to whatever type the function's first parameter declares.
            return f(static_cast<S>(static_cast<T*>(receiver)), KSValueCodec<P>::unpack(args[I])...,
                     std::forward<Extra>(extra)...);
        } else if constexpr (Kind == Receiver::StaticClassSelf) {
            return f(KSClassSelf{static_cast<KSClass*>(receiver)}, KSValueCodec<P>::unpack(args[I])...,
                     std::forward<Extra>(extra)...);
        } else {
            (void)receiver;
            return f(KSValueCodec<P>::unpack(args[I])..., std::forward<Extra>(extra)...);
        }
    }

    // A void function yields an empty value. Integer results are relabeled with the method's
    // declared return type, so the value carries that type rather than the one deduced from R.
    static void invoke(const KSMethod& m, KSObject* receiver, const KSValue* args, size_t count, KSValue& result) {
        if constexpr (std::is_void_v<R>) {
            call(m, receiver, args, count);
            result = KSValue();
        } else {
            result = KSValueCodec<R>::pack(call(m, receiver, args, count));
            if constexpr (ksTypeCode<R>() == 'i' || ksTypeCode<R>() == 'I') result.relabel(m.returnType());
        }
    }

    // Only zero-parameter, non-variadic methods returning a plain object can hand back that object
    // without packing a KSValue.
    static constexpr bool answersObjectDirectly() {
        return sizeof...(P) == 0 && !Variadic && isPlainObjectType<R>();
    }

    // Every other shape of method returns none here.
    static KSRef<KSObject> getObject(const KSMethod& m, KSObject* receiver) {
        if constexpr (answersObjectDirectly()) {
            return plainObject<R>(call(m, receiver, nullptr, 0));
        } else {
            (void)m;
            (void)receiver;
            return nullptr;
        }
    }
};

// Message parameters of a function: drops the receiver / KSClassSelf and the variadic tail.
template <Receiver Kind, class Args>
struct MessageParams {
    using Drop = std::conditional_t<Kind == Receiver::FreeSelf || Kind == Receiver::StaticClassSelf,
                                    typename Split<Args>::Rest, Args>;
    // For a FreeSelf function (Self, int, span), Drop is <int, span>, variadic is true and type is
    // <int>.
    static constexpr bool variadic = Split<Drop>::size > 0 && isVariadicTail<typename Split<Drop>::Last>;
    using type = std::conditional_t<variadic, typename Split<Drop>::AllButLast, Drop>;
};

template <class L>
struct SeqOf;
template <class... P>
struct SeqOf<TypeList<P...>> {
    using type = std::index_sequence_for<P...>;
};

// T is the concrete class, M the member's type and C, given per call, the class that declares the
// member.
template <class T, class M>
struct IvarAccess {
    static constexpr char code = ksTypeCode<M>();
    // True for raw object pointers, as opposed to owning KSRef members.
    static constexpr bool borrowed = std::is_pointer_v<M> && code == '@';

    template <class C>
    static void get(const KSIvar& iv, const KSObject* obj, KSValue& out) {
        const C* self = static_cast<const T*>(obj);
        // Packs through a const reference so the member is read without being moved, then relabels
        // integers with the ivar's declared type, as Invoker::invoke does for results.
        out = KSValueCodec<const M&>::pack(self->*(iv.member<M C::*>()));
        if constexpr (code == 'i' || code == 'I') out.relabel(iv.type());
    }
    template <class C>
    static KSRef<KSObject> getObject(const KSIvar& iv, const KSObject* obj) {
        const C* self = static_cast<const T*>(obj);
        return plainObject<M>(self->*(iv.member<M C::*>()));
    }
    template <class C>
    static void set(const KSIvar& iv, KSObject* obj, const KSValue& v) {
        C* self = static_cast<T*>(obj);
        // Unpacks the value into M and assigns it over the member.
        self->*(iv.member<M C::*>()) = KSValueCodec<M>::unpack(v);
    }
};

// Checks an explicit type string against the deduced one; raises on disagreement.
std::string checkedTypes(const std::string& deduced, const char* given, const char* what, std::string_view name);

}  // namespace ks_detail
