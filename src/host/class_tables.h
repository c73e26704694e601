// The registration list: every subsystem that exposes public classes, in the order
// the registry registers them. A new class folder adds its member table file
// (host/bind_<folder>.cpp, defining Register<Name>Classes) and one line here.
#pragma once

#define QUILLON_CLASS_TABLES(X) \
  X(Platform)                   \
  X(General)                    \
  X(Address)                    \
  X(Report)                     \
  X(MailMerge)                  \
  X(Dedupe)                     \
  X(WordDoc)                    \
  X(Util)
