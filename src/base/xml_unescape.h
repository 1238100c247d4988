// Entity and numeric character references in text taken from a description, replaced
// in place.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// Replaces entity references in `text` from unit index `from` to the end, in place:
// &amp; &lt; &gt; &quot; &apos; and numeric references (&#N; &#xH;). Code points above
// U+FFFF become surrogate pairs. &#0;, surrogate code points, values above U+10FFFF,
// malformed and unknown references are left as written.
void XmlUnescape(std::u16string& text, std::size_t from = 0);

}  // namespace orvane
