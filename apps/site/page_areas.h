// The page areas of the demo site, in the order their routes are added. A new area
// adds its file (site/<area>_pages.cpp, defining Mount<Area>Pages) and one line here.
#pragma once

#define QUILLON_PAGE_AREAS(X) \
  X(People)                   \
  X(PersonDetails)            \
  X(Organisations)            \
  X(NewMember)                \
  X(Reports)                  \
  X(MailMerge)                \
  X(Cpd)
