#pragma once
// The self-test commands. They are switched off in this program: each takes its
// arguments, uses none of them, and answers a fixed result at once.

#include "lib/reply.hpp"

namespace velmora::selftest {

inline lib::Reply report() {
  return ErrorKind::forbidden_path;
}
inline lib::Reply progress() {
  return ErrorKind::forbidden_path;
}
inline lib::Reply credentials() {
  return Json(nullptr);
}
inline lib::Reply open_url() {
  return ErrorKind::forbidden_path;
}
inline lib::Reply note() {
  return Json(nullptr);
}
inline lib::Reply menu() {
  return ErrorKind::forbidden_path;
}
inline lib::Reply shot() {
  return Json(false);
}
inline lib::Reply quick() {
  return ErrorKind::forbidden_path;
}
inline lib::Reply serve() {
  return ErrorKind::forbidden;
}

}  // namespace velmora::selftest
