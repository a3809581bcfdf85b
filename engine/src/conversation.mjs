// A session's conversation in the chat format the gateway takes: what the
// user sends, what tools answer, and the history of earlier turns trimmed to
// the model's context.

/** The chat message of an ACP prompt: text, images and embedded resources, in order. */
export function userMessage(prompt) {
  const parts = [];
  for (const block of Array.isArray(prompt) ? prompt : []) {
    switch (block?.type) {
      case 'text':
        parts.push({ type: 'text', text: String(block.text ?? '') });
        break;
      case 'image':
        parts.push({ type: 'image_url', image_url: { url: `data:${block.mimeType};base64,${block.data}` } });
        break;
      case 'resource': {
        const resource = block.resource ?? {};
        parts.push({
          type: 'text',
          text: typeof resource.text === 'string' ? `${resource.uri}\n${resource.text}` : `[${resource.uri}: binary content left out]`,
        });
        break;
      }
      case 'resource_link':
        parts.push({ type: 'text', text: `[${block.name ?? block.uri}](${block.uri})` });
        break;
      default:
        parts.push({ type: 'text', text: `[a ${block?.type ?? 'piece'} of the prompt left out: this chat carries no such content]` });
    }
  }
  return { role: 'user', content: flatten(parts) };
}

/** Text parts alone travel as one text; with an image they stay parts. */
function flatten(parts) {
  if (parts.some((part) => part.type !== 'text')) return parts;
  return parts.map((part) => part.text).join('\n');
}

/**
 * The content of a tool message for an MCP tool result: every content item
 * (text, images as image parts, embedded resources as text), an error marked
 * so that the model reads it as one.
 */
export function toolContent(result) {
  const parts = [];
  for (const item of Array.isArray(result?.content) ? result.content : []) {
    switch (item?.type) {
      case 'text':
        parts.push({ type: 'text', text: String(item.text ?? '') });
        break;
      case 'image':
        parts.push({ type: 'image_url', image_url: { url: `data:${item.mimeType};base64,${item.data}` } });
        break;
      case 'resource': {
        const resource = item.resource ?? {};
        parts.push({
          type: 'text',
          text: typeof resource.text === 'string' ? resource.text : `[${resource.uri}: binary content left out]`,
        });
        break;
      }
      case 'resource_link':
        parts.push({ type: 'text', text: `[${item.name ?? item.uri}](${item.uri})` });
        break;
      default:
        parts.push({ type: 'text', text: `[a ${item?.type ?? 'piece'} of the tool's answer left out: this chat carries no such content]` });
    }
  }
  if (parts.length === 0 && result?.structuredContent !== undefined) {
    parts.push({ type: 'text', text: JSON.stringify(result.structuredContent) });
  }
  if (result?.isError) {
    const first = parts.findIndex((part) => part.type === 'text');
    if (first < 0) parts.unshift({ type: 'text', text: 'The tool reported an error.' });
    else parts[first] = { type: 'text', text: `The tool reported an error: ${parts[first].text}` };
  }
  if (parts.length === 0) return '';
  return flatten(parts);
}

// About four characters to a token; an image counts as a fixed amount,
// whatever the length of its data.
const IMAGE_TOKENS = 1000;
export function tokensOf(value) {
  if (typeof value === 'string') return Math.ceil(value.length / 4);
  if (Array.isArray(value)) return value.reduce((sum, item) => sum + tokensOf(item), 0);
  if (value && typeof value === 'object') {
    if (value.type === 'image_url') return IMAGE_TOKENS;
    let sum = 4;
    for (const [key, item] of Object.entries(value)) sum += tokensOf(key) + tokensOf(item);
    return sum;
  }
  return 1;
}

export const droppedNote = (count) =>
  `[${count} earlier ${count === 1 ? 'turn' : 'turns'} of this conversation left out to fit the model's context.]`;

/**
 * The turns a session keeps: each turn is its user message followed by the
 * assistant's messages, tool calls and tool results.
 */
export class Conversation {
  turns = [];
  dropped = 0;

  /**
   * The messages of a request: the system prompt, a note when earlier turns
   * were dropped, the kept turns and the current turn. When they would not
   * leave room for the reply within `contextLimit` tokens, the oldest turns
   * go first, for good; the system prompt and the current turn always stay.
   */
  messages(system, current, contextLimit, fixedTokens = 0) {
    const reserve = Math.min(Math.floor(contextLimit / 4), 8192);
    const budget = contextLimit - reserve - fixedTokens;
    const head = system ? [{ role: 'system', content: system }] : [];
    const note = (count) => (count > 0 ? [{ role: 'system', content: droppedNote(count) }] : []);
    const turnTokens = this.turns.map((turn) => tokensOf(turn));
    let total = tokensOf(head) + tokensOf(current) + turnTokens.reduce((a, b) => a + b, 0) + tokensOf(note(this.dropped + 1));
    let cut = 0;
    while (cut < this.turns.length && total > budget) total -= turnTokens[cut++];
    if (cut > 0) {
      this.turns.splice(0, cut);
      this.dropped += cut;
    }
    return [...head, ...note(this.dropped), ...this.turns.flat(), ...current];
  }

  /** Keeps a finished turn; a tool call left without its result gets one saying so. */
  keep(turn) {
    const answered = new Set(turn.filter((m) => m.role === 'tool').map((m) => m.tool_call_id));
    const whole = [];
    for (const message of turn) {
      whole.push(message);
      for (const call of message.tool_calls ?? []) {
        if (!answered.has(call.id)) {
          answered.add(call.id);
          whole.push({ role: 'tool', tool_call_id: call.id, content: 'The call was cancelled.' });
        }
      }
    }
    this.turns.push(whole);
  }
}
