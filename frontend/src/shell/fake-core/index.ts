// The fake core for the page's tests: `installFakeCore` in Vitest (with a DOM
// environment) and in the browser harness ("harness.html").
export { FAKE_IPC, installFakeCore, type FakeCall, type FakeCore, type FakeCoreOptions, type FakeHandler } from "./core";
