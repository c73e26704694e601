// The postcode lookup of the demo members' area, as the library's address form calls it:
//
//   prefix = '...';                       the form's field prefix (sfPafPrefix)
//   myForm = getFormName(prefix);         the form holding the address fields
//   prepareAddressForPaf('', myForm);     remember it for the lookup
//   openPafWindow(this);                  the "Find Address" button
//
// openPafWindow opens the demo's lookup page (/postcode-lookup) with the postcode and
// house number typed so far; choosing an address there calls pafFill here, in the
// window of the form, which fills the address fields.

var pafForm = null;
var pafPrefix = '';

// The form that holds the address fields of `prefix` (the first form when none does).
function getFormName(prefix) {
  var first = document.getElementById((prefix || '') + 'Add1');
  if (first && first.form) return first.form;
  return document.forms.length ? document.forms[0] : null;
}

// Remembers the form (and the prefix of its fields) that a lookup fills.
function prepareAddressForPaf(prefix, form) {
  pafPrefix = prefix || (typeof window.prefix === 'string' ? window.prefix : '');
  pafForm = form || getFormName(pafPrefix);
}

function pafField(form, name) {
  return form ? form.elements[pafPrefix + name] || null : null;
}

// Opens the lookup for the postcode and house number typed in the form of `button`.
function openPafWindow(button) {
  var form = (button && button.form) || pafForm || getFormName(pafPrefix);
  pafForm = form;
  var postcode = pafField(form, 'Postcode');
  var house = pafField(form, 'Add1');
  var url = '/postcode-lookup?postcode=' + encodeURIComponent(postcode ? postcode.value : '') +
            '&house=' + encodeURIComponent(house ? house.value : '');
  var lookup = window.open(url, 'pafLookup', 'width=560,height=520,resizable=yes,scrollbars=yes');
  if (!lookup) window.location.href = url;  // a blocked pop-up: open the lookup here
  return false;
}

// Fills the remembered form with a chosen address.
function pafFill(address) {
  var form = pafForm || getFormName(pafPrefix);
  if (!form) return false;
  var names = {Add1: 'add1', Add2: 'add2', Add3: 'add3', Town: 'town', County: 'county',
               Postcode: 'postcode', Country: 'country'};
  for (var name in names) {
    var field = pafField(form, name);  // shown or hidden, a field of the form posts its value
    if (field) field.value = address[names[name]] || '';
  }
  var country = pafField(form, 'Cref');
  if (country && address.cref) {
    for (var i = 0; i < country.options.length; i++) {
      if (country.options[i].value === String(address.cref)) country.selectedIndex = i;
    }
  }
  var first = pafField(form, 'Add1');
  if (first && first.focus) first.focus();
  return true;
}

// On the lookup page: hands the chosen address to the form's window and closes.
function pafChoose(button) {
  var address = {};
  ['add1', 'add2', 'add3', 'town', 'county', 'postcode', 'country', 'cref'].forEach(function (key) {
    address[key] = button.getAttribute('data-' + key) || '';
  });
  if (window.opener && !window.opener.closed && typeof window.opener.pafFill === 'function') {
    window.opener.pafFill(address);
    window.close();
  } else {
    button.insertAdjacentHTML('afterend', ' <span role="status">Copy this address into the form.</span>');
  }
}
