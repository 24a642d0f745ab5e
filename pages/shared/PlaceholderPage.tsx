// Shown by a window whose page has not been built yet.
export function PlaceholderPage({ label }: { label: string }) {
  return (
    <div style={{ font: '14px sans-serif', color: '#333', padding: 8, background: 'rgba(255,255,255,0.85)', borderRadius: 8 }}>
      Tovelin · {label}
    </div>
  );
}
