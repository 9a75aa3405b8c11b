// The page agent: what a local agent knows of a browser tab's page and how it acts there.
// Every tab runs this at document start in the main frame, in a script world of its own, so
// the page's scripts neither see it nor can patch the built-ins it relies on. The program
// calls the object it defines through a wrapper that answers JSON text; every operation
// answers at once with a plain value.
(function () {
  "use strict";
  if ("__zorlsPageAgent" in globalThis) return;

  var LIMITS = {
    roots: 32,
    frames: 5,
    notes: 16,
    elements: 200,
    options: 80,
    label: 160,
    viewportText: 16000,
    readableText: 32000,
    headings: 80,
    sections: 16,
    sectionText: 4000,
    tables: 8,
    rows: 30,
    cells: 16,
    cellText: 300,
    selection: 50000,
    matches: 10,
    matchText: 200,
    secretFill: 4096,
    fill: 10000,
  };

  var HIDDEN =
    'script, style, noscript, template, [hidden], [inert], [aria-hidden="true"], [data-zorls-agent-ui]';
  var INTERACTIVE =
    'a[href], button, input, textarea, select, summary, [role="button"], [role="link"], ' +
    '[role="tab"], [role="checkbox"], [role="radio"], [role="combobox"], [role="menuitem"], ' +
    '[role="option"], [tabindex], [onclick]';
  var TABBABLE = "a[href], button, input, textarea, select, [tabindex]";
  var HEADINGS = "h1, h2, h3, [role=heading]";
  var TABLES = "table, [role=grid], [role=table]";
  var ROWS = "tr, [role=row]";
  var CELLS = "th, td, [role=cell], [role=gridcell], [role=columnheader]";
  var CLIPPING = /^(auto|scroll|hidden|clip)$/;
  var FILL_TYPES = ["text", "search", "url", "email", "tel", "number", "textarea"];
  var USERNAME_TYPES = ["text", "email"];
  var COVERAGE =
    "Rendered DOM, same-origin frames and open shadow roots. readableText may include content " +
    "outside the viewport; viewportText is what is on screen. Tables: at most 8, 30 rows, 16 " +
    "columns. Closed shadow roots and the contents of cross-origin frames are unavailable.";
  var STALE = "The page changed or the target is gone. Read the page again.";
  var KEYS = {
    Enter: ["Enter", "Enter", 13],
    Escape: ["Escape", "Escape", 27],
    Tab: ["Tab", "Tab", 9],
    ArrowDown: ["ArrowDown", "ArrowDown", 40],
    ArrowUp: ["ArrowUp", "ArrowUp", 38],
    ArrowLeft: ["ArrowLeft", "ArrowLeft", 37],
    ArrowRight: ["ArrowRight", "ArrowRight", 39],
    Backspace: ["Backspace", "Backspace", 8],
    Space: [" ", "Space", 32],
  };
  var KEY_NAMES = Object.keys(KEYS);

  var state = { snapshotId: "", snapshotUrl: "", elements: new Map() };
  var pointer = { overlay: null, cursor: null, ring: null, generation: 0, hideTimer: 0 };

  // ---- small helpers ---------------------------------------------------------------------

  // The first `n` characters of `text`, never half of a surrogate pair.
  function cut(text, n) {
    text = String(text);
    if (text.length <= n) return text;
    var code = text.charCodeAt(n - 1);
    return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
  }

  function hex(bytes) {
    var out = "";
    for (var i = 0; i < bytes.length; i++) out += (bytes[i] + 0x100).toString(16).slice(1);
    return out;
  }

  // A random UUID; pages that are not secure contexts have no randomUUID.
  function uuid() {
    if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
    var b = crypto.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    var h = hex(b);
    return (
      h.slice(0, 8) + "-" + h.slice(8, 12) + "-" + h.slice(12, 16) + "-" + h.slice(16, 20) + "-" +
      h.slice(20)
    );
  }

  function tidy(text) {
    return String(text)
      .replace(/\u00a0/g, " ")
      .replace(/[ \t]+\n/g, "\n")
      .replace(/\n{3,}/g, "\n\n")
      .replace(/[ \t]{2,}/g, " ")
      .trim();
  }

  function attr(el, name) {
    return el.getAttribute(name);
  }

  function tag(el) {
    return String(el.tagName).toUpperCase();
  }

  function windowOf(el) {
    return (el.ownerDocument && el.ownerDocument.defaultView) || window;
  }

  // The parent element, or the host at the top of a shadow root.
  function up(node) {
    if (node.parentElement) return node.parentElement;
    var parent = node.parentNode;
    return parent && parent.nodeType === 11 && parent.host ? parent.host : null;
  }

  // Computed styles, hidden tests and the boxes of clipping ancestors, remembered for the
  // length of one operation.
  var styles = null;
  var hiddenSeen = null;
  var boxes = null;
  function fresh() {
    styles = new Map();
    hiddenSeen = new Map();
    boxes = new Map();
  }
  function box(el) {
    var b = boxes.get(el);
    if (!b) {
      b = el.getBoundingClientRect();
      boxes.set(el, b);
    }
    return b;
  }
  function style(el) {
    var s = styles.get(el);
    if (!s) {
      s = windowOf(el).getComputedStyle(el);
      styles.set(el, s);
    }
    return s;
  }

  function hiddenItself(el) {
    if (el.matches(HIDDEN)) return true;
    var s = style(el);
    return (
      s.display === "none" ||
      s.visibility === "hidden" ||
      s.visibility === "collapse" ||
      s.opacity === "0"
    );
  }

  // Hidden by itself or by an ancestor. Walks up to the nearest element already judged,
  // then judges the ones below it on the way down.
  function hidden(el) {
    var chain = [];
    var result = false;
    for (var a = el; a; a = up(a)) {
      var known = hiddenSeen.get(a);
      if (known !== undefined) {
        result = known;
        break;
      }
      chain.push(a);
    }
    for (var i = chain.length - 1; i >= 0; i--) {
      result = result || hiddenItself(chain[i]);
      hiddenSeen.set(chain[i], result);
    }
    return result;
  }

  function visible(el) {
    return !hidden(el);
  }

  function outside(a, b) {
    return a.right <= b.left || a.left >= b.right || a.bottom <= b.top || a.top >= b.bottom;
  }

  function inView(el) {
    var r = el.getBoundingClientRect();
    var win = windowOf(el);
    if (!(r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0)) return false;
    if (!(r.top < win.innerHeight && r.left < win.innerWidth)) return false;
    for (var a = up(el); a; a = up(a)) {
      var s = style(a);
      if (CLIPPING.test(s.overflow) || CLIPPING.test(s.overflowX) || CLIPPING.test(s.overflowY)) {
        if (outside(r, box(a))) return false;
      }
    }
    return true;
  }

  function inViewOnPath(el, path) {
    return inView(el) && path.every(inView);
  }

  function usable(el) {
    return !!el && el.isConnected && el.getClientRects().length > 0 && visible(el);
  }

  function disabled(el) {
    return el.matches(':disabled, [aria-disabled="true"]');
  }

  function typeOf(el) {
    var t = el.type !== undefined && el.type !== null ? el.type : attr(el, "type");
    return String(t || "").toLowerCase();
  }

  function autocomplete(el) {
    return String(attr(el, "autocomplete") || "").toLowerCase();
  }

  function secretField(el) {
    if (tag(el) !== "INPUT" || typeOf(el) !== "password") return false;
    var ac = autocomplete(el);
    return ac.indexOf("one-time-code") < 0 && ac.indexOf("cc-") < 0;
  }

  function sensitive(el) {
    var t = typeOf(el);
    if (t.indexOf("password") >= 0 || t.indexOf("file") >= 0 || t.indexOf("hidden") >= 0) {
      return true;
    }
    var ac = autocomplete(el);
    return ["cc-", "one-time-code", "current-password", "new-password"].some(function (w) {
      return ac.indexOf(w) >= 0;
    });
  }

  function scrollPanel(el) {
    return el.scrollHeight - el.clientHeight > 4 && /^(auto|scroll)$/.test(style(el).overflowY);
  }

  function firstText(list) {
    for (var i = 0; i < list.length; i++) {
      var t = list[i] === null || list[i] === undefined ? "" : String(list[i]).trim();
      if (t) return t;
    }
    return "";
  }

  function label(el) {
    var root = el.getRootNode();
    var named = String(attr(el, "aria-labelledby") || "")
      .split(/\s+/)
      .filter(Boolean)
      .map(function (id) {
        var target = root.getElementById ? root.getElementById(id) : null;
        return target ? String(target.textContent || "").trim() : "";
      })
      .filter(Boolean)
      .join(" ");
    var first = el.labels && el.labels.length ? el.labels[0] : null;
    var text = firstText([
      attr(el, "aria-label"),
      named,
      first ? first.innerText || first.textContent : "",
      attr(el, "placeholder"),
      el.innerText,
      el.textContent,
      attr(el, "title"),
      attr(el, "name"),
      el.tagName,
    ]);
    return cut(text, LIMITS.label);
  }

  // A link's absolute address (SVG links hold theirs in an animated value).
  function href(el) {
    return typeof el.href === "string" ? el.href : String(attr(el, "href") || "");
  }

  function role(el) {
    return attr(el, "role") || String(el.tagName).toLowerCase();
  }

  // The visible text under `node`, a line per text node; with `viewOnly`, what is in view.
  function textOf(node, limit, viewOnly) {
    var doc = node.ownerDocument || node;
    var walker = doc.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    var parts = [];
    var length = 0;
    for (var t = walker.nextNode(); t; t = walker.nextNode()) {
      var parent = t.parentElement;
      if (!parent || hidden(parent)) continue;
      if (viewOnly && !inView(parent)) continue;
      var s = t.data.replace(/\s+/g, " ").trim();
      if (!s) continue;
      parts.push(s);
      length += s.length + 1;
      if (length >= limit) break;
    }
    return cut(parts.join("\n"), limit);
  }

  function mainPart(doc) {
    var kinds = ["main", "article"];
    for (var k = 0; k < kinds.length; k++) {
      var found = doc.getElementsByTagName(kinds[k]);
      for (var i = 0; i < found.length; i++) if (visible(found[i])) return found[i];
    }
    return doc.body || null;
  }

  // ---- the root walk ---------------------------------------------------------------------

  function frameNote(name) {
    return "Embedded frame unavailable: " + name + ". Use a screenshot or open its address.";
  }

  // The documents and open shadow roots in view of the agent, each with its frame path and
  // its visible elements in document order, and the notes on what could not be covered.
  function walk() {
    var roots = [];
    var notes = [];
    var canvas = false;
    function note(text) {
      if (notes.indexOf(text) < 0) notes.push(text);
    }
    function visit(root, path) {
      if (roots.length >= LIMITS.roots) {
        note("Document traversal limit reached. The snapshot is partial.");
        return;
      }
      var entry = { root: root, path: path, elements: [] };
      roots.push(entry);
      var doc = root.ownerDocument || root;
      var walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT, {
        acceptNode: function (el) {
          return hidden(el) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
        },
      });
      for (var el = walker.nextNode(); el; el = walker.nextNode()) {
        entry.elements.push(el);
        var name = tag(el);
        if (name === "CANVAS") canvas = true;
        if (el.shadowRoot) visit(el.shadowRoot, path);
        if (name === "IFRAME") {
          var frameDoc = null;
          try {
            frameDoc = el.contentDocument;
          } catch (e) {
            note(frameNote(attr(el, "title") || "cross-origin"));
            continue;
          }
          if (frameDoc && path.length < LIMITS.frames) {
            visit(frameDoc, path.concat([el]));
          } else {
            note(frameNote(attr(el, "title") || attr(el, "src") || "untitled"));
          }
        }
      }
    }
    visit(document, []);
    if (canvas) {
      note("Canvas graphics need a screenshot; the text of the page cannot describe their pixels.");
    }
    return { roots: roots, notes: notes.slice(0, LIMITS.notes) };
  }

  function matching(walked, selector) {
    var out = [];
    walked.roots.forEach(function (r) {
      r.elements.forEach(function (el) {
        if (el.matches(selector)) out.push(el);
      });
    });
    return out;
  }

  // ---- the page description --------------------------------------------------------------

  function joined(texts, limit) {
    return cut(texts.filter(Boolean).join("\n\n"), limit);
  }

  function headingsOf(walked, main) {
    if (!main) return [];
    var out = [];
    var found = matching(walked, HEADINGS);
    for (var i = 0; i < found.length && out.length < LIMITS.headings; i++) {
      var text = cut(tidy(textOf(found[i], LIMITS.readableText)), LIMITS.label);
      if (text) out.push({ index: out.length, text: text });
    }
    return out;
  }

  function sectionsOf(walked, main) {
    if (!main) return [];
    var h2s = matching(walked, "h2");
    var set = new Set(h2s);
    var seen = new Set();
    var out = [];
    for (var i = 0; i < h2s.length && out.length < LIMITS.sections; i++) {
      var h2 = h2s[i];
      var heading = cut(tidy(textOf(h2, LIMITS.readableText)), LIMITS.label);
      if (!heading || seen.has(heading.toLowerCase())) continue;
      seen.add(heading.toLowerCase());
      var text = "";
      var section = h2.closest("section");
      var alone =
        section &&
        h2s.every(function (other) {
          return other === h2 || !section.contains(other);
        });
      if (alone) {
        text = tidy(textOf(section, LIMITS.readableText));
        if (text.toLowerCase().indexOf(heading.toLowerCase()) === 0) {
          text = text.slice(heading.length).trim();
        }
      } else {
        var lines = [];
        for (var s = h2.nextElementSibling; s && !set.has(s); s = s.nextElementSibling) {
          if (!visible(s)) continue;
          var line = tidy(textOf(s, LIMITS.readableText).replace(/\s+/g, " "));
          if (line) lines.push(line);
        }
        text = lines.join("\n");
      }
      if (text) out.push({ heading: heading, text: cut(text, LIMITS.sectionText) });
    }
    return out;
  }

  function tablesOf(walked) {
    return matching(walked, TABLES)
      .slice(0, LIMITS.tables)
      .map(function (table) {
        var caption = tag(table) === "TABLE" && table.caption ? table.caption : null;
        var rows = Array.prototype.filter
          .call(table.querySelectorAll(ROWS), visible)
          .slice(0, LIMITS.rows)
          .map(function (row) {
            return Array.prototype.filter
              .call(row.querySelectorAll(CELLS), visible)
              .slice(0, LIMITS.cells)
              .map(function (cell) {
                return textOf(cell, LIMITS.cellText);
              });
          });
        return {
          label: attr(table, "aria-label") || (caption ? tidy(caption.textContent || "") : ""),
          inViewport: inView(table),
          rows: rows,
        };
      });
  }

  function optionDisabled(option) {
    var group = option.parentElement;
    return option.disabled || (!!group && tag(group) === "OPTGROUP" && group.disabled);
  }

  function signature(el) {
    var options = null;
    if (tag(el) === "SELECT") {
      options = Array.prototype.map.call(el.options, function (o) {
        return [o.value, o.text, o.disabled];
      });
    }
    return JSON.stringify([
      el.tagName,
      label(el),
      attr(el, "href"),
      attr(el, "type"),
      attr(el, "role"),
      attr(el, "onclick"),
      disabled(el),
      attr(el, "aria-expanded"),
      options,
    ]);
  }

  function record(id, el, path) {
    var out = { id: id, label: label(el), role: role(el) };
    var name = tag(el);
    if (name === "A") out.href = href(el);
    if (el.hasAttribute("type")) out.inputType = attr(el, "type");
    out.inViewport = inViewOnPath(el, path);
    out.disabled = disabled(el);
    if (name === "INPUT" && (typeOf(el) === "checkbox" || typeOf(el) === "radio")) {
      out.checked = el.checked;
    }
    if (el.hasAttribute("aria-expanded")) out.expanded = attr(el, "aria-expanded");
    out.scrollable = scrollPanel(el);
    if (name === "SELECT") {
      out.options = Array.prototype.slice.call(el.options, 0, LIMITS.options).map(function (o) {
        return { value: o.value, label: o.text, disabled: optionDisabled(o) };
      });
    }
    return out;
  }

  function candidates(walked) {
    var shown = [];
    var rest = [];
    walked.roots.forEach(function (r) {
      r.elements.forEach(function (el) {
        if (!(el.matches(INTERACTIVE) || scrollPanel(el))) return;
        if (!usable(el) || (sensitive(el) && !secretField(el))) return;
        (inViewOnPath(el, r.path) ? shown : rest).push({ el: el, path: r.path });
      });
    });
    return shown.concat(rest);
  }

  function read() {
    fresh();
    state.snapshotId = uuid();
    state.snapshotUrl = location.href;
    state.elements = new Map();
    var walked = walk();
    var found = candidates(walked);
    var elements = found.slice(0, LIMITS.elements).map(function (c, i) {
      var id = "e" + (i + 1);
      state.elements.set(id, { el: c.el, signature: signature(c.el), path: c.path });
      return record(id, c.el, c.path);
    });
    var main = mainPart(document);
    var selection = window.getSelection ? String(window.getSelection() || "") : "";
    return {
      capturedAt: new Date().toISOString(),
      url: location.href,
      title: document.title || location.href,
      viewport: {
        width: window.innerWidth,
        height: window.innerHeight,
        scrollX: window.scrollX,
        scrollY: window.scrollY,
      },
      viewportText: joined(
        walked.roots
          .filter(function (r) {
            return r.path.every(inView);
          })
          .map(function (r) {
            return textOf(r.root, LIMITS.viewportText, true);
          }),
        LIMITS.viewportText
      ),
      selection: cut(selection.trim(), LIMITS.selection),
      readableText: joined(
        walked.roots.map(function (r) {
          var part = r.root.nodeType === 11 ? r.root : mainPart(r.root);
          return part ? textOf(part, LIMITS.readableText) : "";
        }),
        LIMITS.readableText
      ),
      headings: headingsOf(walked, main),
      sections: sectionsOf(walked, main),
      tables: tablesOf(walked),
      limitations: walked.notes,
      coverage: COVERAGE,
      snapshotId: state.snapshotId,
      elements: elements,
      elementsTruncated: found.length > LIMITS.elements,
    };
  }

  // ---- acting ----------------------------------------------------------------------------

  function failure(error) {
    return { success: false, error: error };
  }

  // The element of the last read that `arg` names, while the page still shows it; else null.
  function current(arg) {
    if (!arg || arg.snapshotId !== state.snapshotId || location.href !== state.snapshotUrl) {
      return null;
    }
    var entry = state.elements.get(arg.elementId);
    return entry && usable(entry.el) ? entry : null;
  }

  function pathHolds(entry) {
    var path = entry.path;
    for (var i = 0; i < path.length; i++) {
      if (!usable(path[i])) return false;
      var inner = i + 1 < path.length ? path[i + 1].ownerDocument : entry.el.ownerDocument;
      var doc = null;
      try {
        doc = path[i].contentDocument;
      } catch (e) {
        return false;
      }
      if (doc !== inner) return false;
    }
    return true;
  }

  function target(arg, kind) {
    var entry = current(arg);
    if (!entry || !pathHolds(entry) || signature(entry.el) !== entry.signature) return null;
    var el = entry.el;
    if (kind === "fill_secret" ? sensitive(el) && !secretField(el) : sensitive(el)) return null;
    return disabled(el) ? null : el;
  }

  function fire(el, name) {
    var win = windowOf(el);
    el.dispatchEvent(new win.Event(name, { bubbles: true }));
  }

  function scrollTo(el, top) {
    el.scrollTo({ top: top, behavior: "instant" });
  }

  function scrollPanelBy(el, direction) {
    if (!scrollPanel(el)) return failure("The target is not a scrollable panel.");
    if (direction === "top") scrollTo(el, 0);
    else if (direction === "bottom") scrollTo(el, el.scrollHeight);
    else if (direction === "up") scrollTo(el, el.scrollTop - 0.75 * el.clientHeight);
    else scrollTo(el, el.scrollTop + 0.75 * el.clientHeight);
    return null;
  }

  function press(el) {
    if (typeof el.click === "function") {
      el.click();
    } else {
      var win = windowOf(el);
      el.dispatchEvent(
        new win.MouseEvent("click", { bubbles: true, cancelable: true, composed: true, view: win })
      );
    }
  }

  function click(el) {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    if (typeof el.focus === "function") el.focus({ preventScroll: true });
    press(el);
    return null;
  }

  function choose(el, value) {
    if (tag(el) !== "SELECT") {
      return failure("Use select only with a native select; click custom options.");
    }
    var wanted = value === null || value === undefined ? "" : String(value);
    var option = Array.prototype.find.call(el.options, function (o) {
      return o.value === wanted;
    });
    if (!option || optionDisabled(option) || el.multiple) {
      return failure("The option is unavailable or the select is multiple.");
    }
    el.value = option.value;
    fire(el, "input");
    fire(el, "change");
    return null;
  }

  function originOf(win) {
    try {
      return win.location.origin;
    } catch (e) {
      return null;
    }
  }

  // The value setter that the element's own prototype chain holds, past any that a page set
  // on the element itself.
  function valueSetter(el) {
    for (var p = Object.getPrototypeOf(el); p; p = Object.getPrototypeOf(p)) {
      var d = Object.getOwnPropertyDescriptor(p, "value");
      if (d && d.set) return d.set;
    }
    return null;
  }

  // A saved secret goes only into a secret field; a saved user name into a text or e-mail
  // field; other text into the ordinary text fields.
  function fillable(el, kind, field) {
    var name = tag(el);
    if ((name !== "INPUT" && name !== "TEXTAREA") || el.readOnly) return false;
    var type = typeOf(el);
    if (kind !== "fill_secret") return FILL_TYPES.indexOf(type) >= 0;
    if (field === "username") return USERNAME_TYPES.indexOf(type) >= 0;
    return secretField(el);
  }

  function fill(el, arg) {
    var secret = arg.kind === "fill_secret";
    if (secret) {
      var origin = arg.origin;
      if (
        !origin ||
        originOf(window) !== origin ||
        originOf(windowOf(el)) !== origin
      ) {
        return failure("The field is not on the page this sign-in was saved for.");
      }
    }
    if (!fillable(el, arg.kind, arg.field)) return failure("This field cannot be filled.");
    var value = arg.value === null || arg.value === undefined ? "" : String(arg.value);
    value = cut(value, secret ? LIMITS.secretFill : LIMITS.fill);
    el.focus({ preventScroll: true });
    var set = valueSetter(el);
    if (set) set.call(el, value);
    else el.value = value;
    fire(el, "input");
    fire(el, "change");
    return null;
  }

  function act(arg) {
    fresh();
    arg = arg && typeof arg === "object" ? arg : {};
    var kind = arg.kind;
    var el = target(arg, kind);
    if (!el) return failure(STALE);
    var failed;
    if (kind === "scroll") failed = scrollPanelBy(el, arg.direction);
    else if (kind === "click") failed = click(el);
    else if (kind === "select") failed = choose(el, arg.value);
    else failed = fill(el, arg);
    if (failed) return failed;
    var answer = { success: true, label: label(el) };
    state.elements = new Map();
    if (kind === "fill") answer.submitted = false;
    return answer;
  }

  function describe(arg) {
    fresh();
    var entry = current(arg);
    if (!entry) return failure(STALE);
    var out = { success: true, label: label(entry.el), role: role(entry.el) };
    if (tag(entry.el) === "A") out.href = href(entry.el);
    return out;
  }

  // The focused element, through open shadow roots and same-origin frames.
  function focused() {
    var el = document.activeElement;
    for (;;) {
      if (!el) break;
      var inner = null;
      if (el.shadowRoot && el.shadowRoot.activeElement) inner = el.shadowRoot.activeElement;
      else if (tag(el) === "IFRAME") {
        try {
          var doc = el.contentDocument;
          if (doc && doc.activeElement && doc.activeElement !== doc.body) inner = doc.activeElement;
        } catch (e) {
          inner = null;
        }
      }
      if (!inner) break;
      el = inner;
    }
    return !el || el === document.body ? document.body || document.documentElement : el;
  }

  function keyEvent(el, type, key) {
    var win = windowOf(el);
    return new win.KeyboardEvent(type, {
      key: key[0],
      code: key[1],
      keyCode: key[2],
      which: key[2],
      bubbles: true,
      cancelable: true,
      composed: true,
    });
  }

  function nextFocus(from) {
    var list = Array.prototype.filter.call(document.querySelectorAll(TABBABLE), function (el) {
      return !disabled(el) && usable(el) && el.tabIndex >= 0;
    });
    if (!list.length) return;
    var at = list.indexOf(from);
    list[at < 0 ? 0 : (at + 1) % list.length].focus();
  }

  function sendKeys(name) {
    fresh();
    if (!Object.prototype.hasOwnProperty.call(KEYS, name)) {
      return failure("Unsupported key. Use one of: " + KEY_NAMES.join(", ") + ".");
    }
    var key = KEYS[name];
    var el = focused();
    var go = el.dispatchEvent(keyEvent(el, "keydown", key));
    if (go && name === "Enter") {
      var kind = tag(el);
      if ((kind === "INPUT" || kind === "SELECT") && el.form) el.form.requestSubmit();
      else if (kind === "BUTTON" || kind === "A" || kind === "SUMMARY") press(el);
    } else if (go && name === "Tab") {
      nextFocus(el);
    }
    el.dispatchEvent(keyEvent(el, "keyup", key));
    state.elements = new Map();
    return { success: true };
  }

  function find(query) {
    fresh();
    var q = String(query === null || query === undefined ? "" : query)
      .trim()
      .toLowerCase();
    if (!q) return { count: 0, matches: [] };
    var lines = walk()
      .roots.map(function (r) {
        return textOf(r.root, LIMITS.readableText);
      })
      .join("\n")
      .split("\n")
      .filter(function (line) {
        return line.toLowerCase().indexOf(q) >= 0;
      });
    return {
      count: lines.length,
      matches: lines.slice(0, LIMITS.matches).map(function (line) {
        return cut(line, LIMITS.matchText);
      }),
    };
  }

  function scrollPage(direction) {
    var height = function () {
      return (document.scrollingElement || document.documentElement).scrollHeight;
    };
    var top;
    if (direction === "top") top = 0;
    else if (direction === "bottom") top = height();
    else if (direction === "up") top = window.scrollY - 0.85 * window.innerHeight;
    else top = window.scrollY + 0.85 * window.innerHeight;
    window.scrollTo({ top: top, behavior: "instant" });
    return { success: true, scrollY: window.scrollY, scrollHeight: height() };
  }

  // ---- the pointer -----------------------------------------------------------------------

  var POINTER_CSS =
    ".ring-at,.cursor{position:absolute;left:0;top:0}" +
    ".ring{position:absolute;width:28px;height:28px;margin:-14px 0 0 -14px;box-sizing:border-box;" +
    "border:2px solid Highlight;border-radius:50%;opacity:0}" +
    ".ring.on{animation:ring 700ms ease-out forwards}" +
    "@keyframes ring{from{opacity:1;transform:scale(.5)}to{opacity:0;transform:scale(1.5)}}" +
    ".cursor{display:flex;align-items:flex-start;" +
    "transition:transform 260ms cubic-bezier(.2,.8,.2,1)}" +
    ".cursor svg{width:25px;height:30px;flex:none}" +
    ".cursor path{fill:CanvasText;stroke:Canvas;stroke-width:1.5;stroke-linejoin:round}" +
    ".label{margin:24px 0 0 -6px;padding:2px 8px;border-radius:999px;background:Canvas;" +
    "color:CanvasText;border:1px solid rgba(128,128,128,.45);white-space:nowrap;" +
    "font:600 12px/16px system-ui,-apple-system,sans-serif}" +
    "@media (prefers-reduced-motion:reduce){.cursor{transition:none}" +
    ".ring.on{animation:none;opacity:1}}";

  function overlay() {
    if (pointer.overlay && pointer.overlay.isConnected) return;
    var host = document.createElement("div");
    host.setAttribute("data-zorls-agent-ui", "pointer");
    var fixed = {
      position: "fixed",
      inset: "0",
      "pointer-events": "none",
      "z-index": "2147483647",
      margin: "0",
      padding: "0",
      border: "0",
      background: "transparent",
      display: "block",
    };
    Object.keys(fixed).forEach(function (k) {
      host.style.setProperty(k, fixed[k], "important");
    });
    var shadow = host.attachShadow({ mode: "closed" });
    var css = document.createElement("style");
    css.textContent = POINTER_CSS;
    var ringAt = document.createElement("div");
    ringAt.className = "ring-at";
    var ring = document.createElement("div");
    ring.className = "ring";
    ringAt.appendChild(ring);
    var cursor = document.createElement("div");
    cursor.className = "cursor";
    var svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 30");
    var path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", "M2 2v23l6-6 5 9 4-2-5-9h9z");
    svg.appendChild(path);
    var name = document.createElement("span");
    name.className = "label";
    name.textContent = "Companion";
    cursor.appendChild(svg);
    cursor.appendChild(name);
    shadow.appendChild(css);
    shadow.appendChild(ringAt);
    shadow.appendChild(cursor);
    document.documentElement.appendChild(host);
    pointer.overlay = host;
    pointer.cursor = cursor;
    pointer.ring = ring;
  }

  function hide() {
    pointer.generation++;
    clearTimeout(pointer.hideTimer);
    if (pointer.overlay) pointer.overlay.remove();
    pointer.overlay = pointer.cursor = pointer.ring = null;
  }

  function wait(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  function move(entry) {
    var generation = ++pointer.generation;
    var overlayNow = null;
    var gone = function () {
      return generation !== pointer.generation || !pointer.overlay || pointer.overlay !== overlayNow;
    };
    clearTimeout(pointer.hideTimer);
    entry.el.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "instant" });
    overlay();
    overlayNow = pointer.overlay;
    entry.path.forEach(function (frame) {
      frame.scrollIntoView({ block: "nearest", inline: "nearest" });
    });
    return wait(16)
      .then(function () {
        if (gone()) return false;
        var r = entry.el.getBoundingClientRect();
        var x = r.left + Math.min(r.width / 2, 32);
        var y = r.top + Math.min(r.height / 2, 20);
        entry.path.forEach(function (frame) {
          var f = frame.getBoundingClientRect();
          x += f.left + frame.clientLeft;
          y += f.top + frame.clientTop;
        });
        pointer.cursor.style.transform = "translate(" + x + "px," + y + "px)";
        return wait(280).then(function () {
          if (gone()) return false;
          pointer.ring.parentNode.style.transform = "translate(" + x + "px," + y + "px)";
          pointer.ring.classList.remove("on");
          void pointer.ring.offsetWidth;
          pointer.ring.classList.add("on");
          pointer.hideTimer = setTimeout(hide, 1200);
          return true;
        });
      })
      .catch(function () {
        return false;
      });
  }

  function point(arg) {
    fresh();
    var entry = current(arg);
    if (!entry) return false;
    move(entry);
    return true;
  }

  var agent = Object.freeze({
    read: read,
    act: act,
    describe: describe,
    sendKeys: sendKeys,
    find: find,
    scrollPage: scrollPage,
    point: point,
  });
  Object.defineProperty(globalThis, "__zorlsPageAgent", {
    value: agent,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
