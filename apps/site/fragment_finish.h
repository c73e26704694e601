// The site's finishing of the library's form fragments, on the server, so the HTML it
// serves is valid and every field is named without the page's script.
//
// The library's fragments (a form's rows, a telephone block) are its own byte-exact
// output and stay so in the library; the site finishes them as it puts them in a page
// (FragmentFinish::Fragment):
//   - the markup mended where a browser would repair it: an end tag that closes nothing
//     is left out, hidden inputs between a table's rows go into a cell of the row before
//     (or after), the presentational attributes become styles (align, valign, width,
//     cellspacing) or go (cellpadding, a table's or image's border);
//   - each radio button and its text made a label; every image given its text (the
//     padlock its title, the tick "Yes", any other none);
//   - repeated ids made unique across the page (each telephone block's "main" and
//     "TelType", the second gender button's "Gender"), the fragment's for= following;
//   - each field of a row named by the row's label (aria-label; an unlabelled row after
//     a labelled one is its next line, "Address line 2"; a box in a table of its own in
//     the entry, the telephone block's extension, by the cell before it); the fields of
//     a row marked * are required, and the marker and empty label cells get the classes
//     the stylesheet lays out (marker, blank-label).
// Then the whole page as it is sent (FinishPage), wherever its fields came from:
//   - each text box of a form whose name tells its kind (names, e-mail, telephone,
//     postcode...) gets its input type, keyboard and autofill; in a form whose page
//     checks every length (data-checked) the library's maxlength limits go;
//   - what a refused form could not show again (a data-keep span: the field's name and
//     what was typed) goes back in the field: value= of a text box, the content of a
//     text area, selected of a list's option, checked of a radio button; the span goes;
//   - each message tied to a field (an alert's item with data-field, the field's name)
//     is repeated beside the field's first box (span.field-message, id message-N), which
//     is marked invalid and described by it; the first such box takes the focus
//     (autofocus) unless the page gives it to another;
//   - the character references a page may not hold: a Windows-1252 code (&#146;, as the
//     library and Html write a character above 127 that the code page maps below 160)
//     as the character's own reference (&#8217;), &#13; (a carriage return) as &#10;.
// What either inserts is encoded with Html; the rest of the markup is written back byte
// for byte as it came, and new attributes go before a tag's own. The markup is read as
// the library and the templates write it (quoted or bare attribute values, '<', '>' and
// quotes inside values as entities, tags the library leaves open), not as any HTML.
//
// Thread safety: a FragmentFinish belongs to one page (one request, one thread);
// FinishPage is a function of its text.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quillon::site {

class FragmentFinish {
 public:
  // One fragment of the page, finished; fragments are finished in page order, so a
  // repeated id keeps its name in the first one and is numbered in the later ones.
  std::string Fragment(std::string_view html);

 private:
  std::map<std::string, int> ids_;  // the ids given on the page so far, with the last number tried
};

// The finishing of the whole page as it is sent (see above); a page without a data-keep
// span, a data-field message, a text box or a reference to mend comes back as it is.
std::string FinishPage(std::string_view page);

}  // namespace quillon::site
