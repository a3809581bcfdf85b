// One turn of a session: chat requests through the app's gateway with the
// conversation and the window's tools, the answer's text streamed to the app
// as it comes, a permission question before each tool call and the call made
// over MCP when allowed, until the model stops, the turn's bound on tool
// rounds is reached, the model asks for something it cannot have, or the
// app cancels.
import OpenAI from 'openai';
import { toolContent, tokensOf, userMessage } from './conversation.mjs';
import { EngineError, readSettings } from './settings.mjs';

export class Cancelled extends Error {}

/** Rejects as soon as `signal` aborts; otherwise settles as `promise` does. */
export function unlessCancelled(promise, signal) {
  if (signal.aborted) return Promise.reject(new Cancelled());
  return new Promise((resolve, reject) => {
    const stop = () => reject(new Cancelled());
    signal.addEventListener('abort', stop, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', stop);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener('abort', stop);
        reject(error);
      },
    );
  });
}

/**
 * Takes a turn. `io` is what the turn reaches outside: `say(text)` sends a
 * message chunk, `allow(call)` asks the user's permission, `tools()` lists
 * the window's tools and `call(name, args)` calls one. Answers the ACP
 * stop reason; throws EngineError for a turn that could not be taken, the
 * conversation then unchanged.
 */
export async function takeTurn({ session, prompt, home, env, io, signal }) {
  const settings = readSettings(home, env);
  const openai = new OpenAI({ baseURL: settings.baseURL, apiKey: settings.token, maxRetries: 0, timeout: 600_000 });
  const turn = [userMessage(prompt)];
  try {
    const listed = await unlessCancelled(io.tools(), signal);
    const offered = new Set(listed.map((tool) => tool.name));
    const tools = listed.map((tool) => ({
      type: 'function',
      function: { name: tool.name, description: tool.description ?? '', parameters: tool.inputSchema ?? { type: 'object' } },
    }));
    const toolTokens = tokensOf(tools);
    for (let round = 0; ; round += 1) {
      if (round >= settings.maxRounds) {
        await say(io, turn, `The model asked for tools in more than ${settings.maxRounds} rounds in one turn: the turn stops here.`);
        return finish(session, turn, 'max_turn_requests');
      }
      const messages = session.conversation.messages(settings.system, turn, settings.contextLimit, toolTokens);
      const answer = await streamRound(openai, { model: settings.model, messages, tools }, io, signal);
      if (answer.calls.length === 0 || answer.finish !== 'tool_calls') {
        turn.push({ role: 'assistant', content: answer.content });
        return finish(session, turn, answer.finish === 'length' ? 'max_tokens' : 'end_turn');
      }
      const problem = badCall(answer.calls, offered);
      if (problem) {
        turn.push({ role: 'assistant', content: answer.content });
        await say(io, turn, problem);
        return finish(session, turn, 'end_turn');
      }
      turn.push({
        role: 'assistant',
        content: answer.content || null,
        tool_calls: answer.calls.map((call) => ({ id: call.id, type: 'function', function: { name: call.name, arguments: call.arguments } })),
      });
      for (const call of answer.calls) {
        const allowed = await unlessCancelled(io.allow(call), signal);
        let content = 'The user declined this tool call.';
        if (allowed) {
          try {
            content = toolContent(await unlessCancelled(io.call(call.name, call.args, settings.toolTimeoutMs), signal));
          } catch (error) {
            if (error instanceof Cancelled || signal.aborted) throw error;
            content = `The tool call failed: ${error.message}`;
          }
        }
        turn.push({ role: 'tool', tool_call_id: call.id, content });
      }
    }
  } catch (error) {
    if (error instanceof Cancelled || signal.aborted) return finish(session, turn, 'cancelled');
    if (error instanceof EngineError) throw error;
    throw new EngineError(describe(error));
  }
}

function finish(session, turn, stopReason) {
  session.conversation.keep(turn);
  return stopReason;
}

async function say(io, turn, text) {
  const last = turn.at(-1);
  const line = `\n\n${text}`;
  if (last?.role === 'assistant' && !last.tool_calls) last.content = `${last.content ?? ''}${line}`;
  else turn.push({ role: 'assistant', content: line });
  await io.say(line);
}

/** Why the model's tool calls cannot be made, or null. */
function badCall(calls, offered) {
  for (const call of calls) {
    if (!offered.has(call.name)) {
      return `The model asked for a tool that is not offered here (${JSON.stringify(call.name)}): the turn stops here.`;
    }
    try {
      const args = JSON.parse(call.arguments === '' ? '{}' : call.arguments);
      if (typeof args !== 'object' || args === null || Array.isArray(args)) throw new Error('not an object');
      call.args = args;
    } catch {
      return `The model's arguments for ${call.name} are not a JSON object: the turn stops here.`;
    }
  }
  return null;
}

/** One streamed chat request: its text (sent on as it comes), tool calls and finish reason. */
async function streamRound(openai, request, io, signal) {
  const body = { model: request.model, messages: request.messages, stream: true };
  if (request.tools.length > 0) body.tools = request.tools;
  const stream = await openai.chat.completions.create(body, { signal });
  let content = '';
  let finish = null;
  const calls = [];
  try {
    await readStream();
  } catch (error) {
    if (signal.aborted) throw new Cancelled();
    throw new EngineError(`The model's answer broke off: ${innermost(error)}`);
  }
  // An aborted stream may end like a finished one.
  if (signal.aborted) throw new Cancelled();
  const made = calls.filter(Boolean).map((call, index) => ({ ...call, id: call.id || `call_${index + 1}` }));
  return { content, calls: made, finish };

  async function readStream() {
    for await (const chunk of stream) {
      for (const choice of chunk?.choices ?? []) {
        const piece = choice.delta?.content;
        if (typeof piece === 'string' && piece !== '') {
          content += piece;
          await io.say(piece);
        }
        for (const call of choice.delta?.tool_calls ?? []) {
          const index = Number.isInteger(call.index) && call.index >= 0 && call.index < 1024 ? call.index : 0;
          const kept = (calls[index] ??= { id: '', name: '', arguments: '' });
          if (call.id) kept.id = call.id;
          if (call.function?.name) kept.name = call.function.name;
          if (typeof call.function?.arguments === 'string') kept.arguments += call.function.arguments;
        }
        if (choice.finish_reason) finish = choice.finish_reason;
      }
    }
  }
}

/** The message of the deepest cause: "fetch failed" says less than what made it fail. */
function innermost(error) {
  let deepest = error;
  while (deepest?.cause instanceof Error) deepest = deepest.cause;
  return deepest?.message ?? String(error);
}

function describe(error) {
  if (error instanceof OpenAI.APIError && error.status) {
    return `The model call failed (${error.status}): ${error.error?.message ?? error.message}`;
  }
  if (error instanceof OpenAI.APIConnectionError) return `The app's model gateway cannot be reached: ${innermost(error)}`;
  return `The turn failed: ${error?.message ?? String(error)}`;
}
