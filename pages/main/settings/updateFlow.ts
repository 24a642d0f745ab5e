// Checking for, downloading and installing a program update, reported as status texts. The
// updater, process and version bindings are loaded the first time they are needed.
import type { DownloadEvent } from '../../shared/host/updater';

export const CHECK_TIMEOUT_MS = 30000;
export const DOWNLOAD_TIMEOUT_MS = 120000;

// The error's message, else the error itself.
export function errorText(error: unknown): string {
  if (error !== null && typeof error === 'object' && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return String(error);
}

const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);

// `failed` marks the texts that report a failure.
export async function checkAndInstallUpdate(show: (message: string, failed?: boolean) => void): Promise<void> {
  show('检查中...');
  let update;
  try {
    const { check } = await import('../../shared/host/updater');
    update = await check({ timeout: CHECK_TIMEOUT_MS });
  } catch (error) {
    console.error('Update check failed:', error);
    show('检查失败: ' + errorText(error), true);
    return;
  }
  if (!update) {
    show('已是最新版本');
    return;
  }
  const found = '发现 v' + update.version;
  show(found + '，下载中...');
  try {
    await update.downloadAndInstall(
      (event: DownloadEvent) => {
        if (event.event === 'Started') {
          const length = event.data.contentLength;
          if (length) show(found + '，下载 ' + mib(length) + ' MB...');
        } else if (event.event === 'Progress') {
          show(found + '，下载中...');
        } else if (event.event === 'Finished') {
          show('下载完成，安装中...');
        }
      },
      { timeout: DOWNLOAD_TIMEOUT_MS },
    );
  } catch (error) {
    console.error('Update download failed:', error);
    show('下载失败: ' + errorText(error), true);
    return;
  }
  show('安装完成，即将重启...');
  try {
    const { relaunch } = await import('../../shared/host/process');
    await relaunch();
  } catch (error) {
    console.error('Relaunch after update failed:', error);
    show('安装完成，请手动重启 Tovelin', true);
  }
}

export async function programVersion(): Promise<string | null> {
  try {
    const { getVersion } = await import('../../shared/host/app');
    const version = await getVersion();
    return typeof version === 'string' && version !== '' ? version : null;
  } catch {
    return null;
  }
}
