import { describe, expect, it } from "vitest";
import { addressToUrl, SEARCH_URL } from "../src/browser/address";

const search = (text: string) => SEARCH_URL + encodeURIComponent(text);

describe("the address field's text as a URL", () => {
  it.each([
    ["   ", null],
    ["https://Example.COM", "https://example.com/"],
    ["HTTP://example.com/a?b#c", "http://example.com/a?b#c"],
    ["https://", null],
    ["http:///nohost", "http://nohost/"],
    ["localhost", "http://localhost/"],
    ["localhost:5173/app", "http://localhost:5173/app"],
    ["127.0.0.1:8080", "http://127.0.0.1:8080/"],
    ["192.168.1.20/admin?x=1", "http://192.168.1.20/admin?x=1"],
    ["[::1]:3000/", "http://[::1]:3000/"],
    ["999.1.1.1", null],
    ["example.com", "https://example.com/"],
    ["docs.example.co.uk:8443/guide/start?x=1#top", "https://docs.example.co.uk:8443/guide/start?x=1#top"],
    ["  news.example.org  ", "https://news.example.org/"],
    ["ftp://files.example.com", null],
    ["javascript:alert(1)", null],
    ["mailto:ada@example.com", null],
    ["about:blank", null],
    ["weather", search("weather")],
    ["weather in madrid", search("weather in madrid")],
    ["example.c", search("example.c")],
    ["example.com and more", search("example.com and more")],
    ["café & crème", search("café & crème")],
  ])("%j gives %j", (text, url) => {
    expect(addressToUrl(text)).toBe(url);
  });
});
