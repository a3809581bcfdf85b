// The fake core for the page's tests: `installFakeCore` in Vitest (with a DOM
// environment) and in the browser harness ("harness.html"); `installFakeEngine`
// answers its assistant commands with a scripted engine.
export { FAKE_IPC, installFakeCore, type FakeCall, type FakeCore, type FakeCoreOptions, type FakeHandler } from "./core";
export { installFakeEngine, pieces, type FakeEngine, type FakeEngineOptions } from "./engine";
