// The pages' one way to Notion: the native proxy, which adds the Notion headers and keeps the
// request on the API's origin.
import { commandsOf } from '../commands';
import { pageEnv, type PageEnv } from '../env';

export type HttpMethod = 'GET' | 'POST' | 'PATCH';

// Resolves to the response text; a rejection of the proxy passes through unchanged.
export function sendNotionRequest(
  path: string,
  method: HttpMethod = 'GET',
  body?: string,
  token?: string,
  env: PageEnv = pageEnv(),
): Promise<string> {
  return commandsOf(env).fetchNotion({
    path,
    method,
    ...(body !== undefined ? { body } : {}),
    ...(token !== undefined ? { token } : {}),
  });
}

// The native token: the cached one, else NOTION_TOKEN, else "".
export function readNativeToken(env: PageEnv = pageEnv()): Promise<string> {
  return commandsOf(env).getNotionToken();
}

// A request whose body is built here as JSON, keys in the order given.
export function notionJson(token: string, path: string, method: HttpMethod, body?: unknown): Promise<string> {
  return sendNotionRequest(path, method, body === undefined ? undefined : JSON.stringify(body), token);
}
