#pragma once

// A fixed list of values of different types, for the shapes of records and
// the parameters of commands: what std::tuple does for them, at a fraction
// of its compile time. Every record's shape and every command's declaration
// holds one, and std::tuple's constructors check a conjunction of traits per
// element at each use; a translation unit that includes the command catalog
// spent more than half its time on them. This one has a single constructor
// and finds an element by its index alone.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kestrane::wire {

namespace pack_detail {

template <std::size_t I, class T>
struct Leaf {
  T value;
};

template <class Indices, class... T>
struct Leaves;

template <std::size_t... I, class... T>
struct Leaves<std::index_sequence<I...>, T...> : Leaf<I, T>... {
  // The values in order; a braced call evaluates them left to right.
  constexpr Leaves(T... values) : Leaf<I, T>{static_cast<T&&>(values)}... {}
};

// The base class named by the index alone: the element type follows from it.
template <std::size_t I, class T>
constexpr const T& get(const Leaf<I, T>& leaf) {
  return leaf.value;
}
template <std::size_t I, class T>
constexpr T& get(Leaf<I, T>& leaf) {
  return leaf.value;
}
template <std::size_t I, class T>
constexpr T&& take(Leaf<I, T>& leaf) {
  return static_cast<T&&>(leaf.value);
}
template <std::size_t I, class T>
T element(const Leaf<I, T>&);

}  // namespace pack_detail

template <class... T>
struct Pack : pack_detail::Leaves<std::index_sequence_for<T...>, T...> {
  static constexpr std::size_t size = sizeof...(T);
  using pack_detail::Leaves<std::index_sequence_for<T...>, T...>::Leaves;
};

/// Element `I` of a pack.
template <std::size_t I, class P>
constexpr decltype(auto) pack_get(P& pack) {
  return pack_detail::get<I>(pack);
}

/// Element `I` of a pack, moved out of it (a reference element stays one).
template <std::size_t I, class P>
constexpr decltype(auto) pack_take(P& pack) {
  return pack_detail::take<I>(pack);
}

/// Calls `f` with the elements of a pack, in order.
template <class F, class P>
constexpr decltype(auto) pack_apply(F&& f, P& pack) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    return static_cast<F&&>(f)(pack_get<I>(pack)...);
  }
  (std::make_index_sequence<std::remove_const_t<P>::size>{});
}

/// Calls `f` with the elements of a pack moved out of it, in order.
template <class F, class P>
constexpr decltype(auto) pack_apply_moved(F&& f, P& pack) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    return static_cast<F&&>(f)(pack_take<I>(pack)...);
  }
  (std::make_index_sequence<P::size>{});
}

/// The type of element `I` of pack type `P`.
template <std::size_t I, class P>
using pack_element_t = decltype(pack_detail::element<I>(std::declval<const P&>()));

}  // namespace kestrane::wire
