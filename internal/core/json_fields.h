// The one description of a record's JSON form: its name and, per field, the key and the
// member. The bridge derives decoding, encoding and the page's types from it, so a key is
// spelt once. A record takes part by offering, beside its definition,
//   constexpr auto fieldsOf(std::type_identity<T>) { return core::describe<T>("T", core::field(...), ...); }
// which is found by argument-dependent lookup.
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>

namespace corvalith::core {

// How a field is written; decoding reads every field the same way.
enum FieldFlags : unsigned {
  kPlain = 0,
  kOmitEmpty = 1,      // left out of the JSON when empty (zero, empty text or list, no value)
  kNullWhenEmpty = 2,  // an empty list is written as null
  kNeverWritten = 4,   // read, never written out (secrets)
};

template <class Record, class Member>
struct Field {
  using Type = Member;
  std::string_view key;
  Member Record::*member;
  unsigned flags = kPlain;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, unsigned flags = kPlain) {
  return {key, member, flags};
}

template <class Record, class... Fields>
struct Description {
  using Type = Record;
  std::string_view name;  // the page's name of the record type
  std::tuple<Fields...> fields;
};

template <class Record, class... Fields>
constexpr Description<Record, Fields...> describe(std::string_view name, Fields... fields) {
  return {name, std::tuple<Fields...>{fields...}};
}

template <class T>
concept Described = requires {
  fieldsOf(std::type_identity<T>{});
};

template <class T>
requires Described<T>
constexpr auto descriptionOf() { return fieldsOf(std::type_identity<T>{}); }

}  // namespace corvalith::core
